#!/usr/bin/env bash
# Runs `demo --serve` as a script runs it, in the background with /dev/null as
# its standard input (at its end at once), and checks that it serves anyway:
# it prints each request as it arrives (method, path and query, body), and it
# stops at SIGTERM and at SIGINT, saying so. With --rules FILE, its
# configuration names a rules bundle that it makes from FILE at each download
# (a zip holding rules.json; a 404 while FILE cannot be read), and it answers
# postbacks under /pb/. Every wait reads the collector's output with a deadline;
# nothing sleeps.
#     ServeTest.sh DEMO DIR
set -euo pipefail
demo=$1
dir=$2
deadline=30
work=$(mktemp -d "${TMPDIR:-/tmp}/qrm-serve-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work" "$dir"
}
trap cleanup EXIT

# Reads the collector's lines until one equals $1 (or, with a trailing "*",
# starts with it), for at most $deadline seconds in all.
expect_line() {
  local wanted=$1 line
  local end=$((SECONDS + deadline))
  while [ "$SECONDS" -lt "$end" ]; do
    if ! IFS= read -r -t "$((end - SECONDS))" line <&4; then
      break
    fi
    echo "  $line"
    case "$wanted" in
      *'*') [ "${line#"${wanted%'*'}"}" != "$line" ] && return 0 ;;
      *) [ "$line" = "$wanted" ] && return 0 ;;
    esac
  done
  echo "ServeTest: no line \"$wanted\" within ${deadline} s" >&2
  exit 1
}

# Sends one request over TLS, verified against the collector's authority.
send() {
  local host=$1 request=$2
  printf '%b' "$request" |
    openssl s_client -connect "$host" -CAfile "$dir/collector-ca.pem" -verify_return_error -quiet \
      > "$work/reply" 2> "$work/s_client.log" ||
    { cat "$work/s_client.log"; echo "ServeTest: the request failed" >&2; exit 1; }
  grep -q '^HTTP/1.1 200' "$work/reply" || { cat "$work/reply"; echo "ServeTest: no 200 answer" >&2; exit 1; }
}

# Starts the collector with `demo --serve DIR` and the arguments given, and
# waits until it listens; sets $pid and $host.
start_collector() {
  rm -rf "$dir" "$work/out"
  mkfifo "$work/out"
  "$demo" --serve "$dir" "$@" < /dev/null > "$work/out" 2>&1 &
  pid=$!
  exec 4< "$work/out"
  expect_line "collector: listening on https://127.0.0.1:*"
  host=$(cat "$dir/host")
}

# Stops the collector with signal $1, expects it to say so after $2 requests,
# and to end with status 0.
stop_collector() {
  local signal=$1 requests=$2 status=0
  kill -"$signal" "$pid"
  expect_line "collector: stopped by SIG$signal after $requests request(s)"
  wait "$pid" || status=$?
  pid=
  exec 4<&-
  [ "$status" -eq 0 ] || { echo "ServeTest: demo --serve ended with status $status" >&2; exit 1; }
}

for signal in TERM INT; do
  echo "demo --serve, stopped by SIG$signal:"
  start_collector
  body='ndh=1&c.&a.&action=serve-test&.a&.c'
  send "$host" "GET /serve-test.json?probe=1 HTTP/1.1\r\nHost: $host\r\nConnection: close\r\n\r\n"
  expect_line "collector: GET /serve-test.json?probe=1"
  send "$host" "POST /b/ss/suite/0/v/s1 HTTP/1.1\r\nHost: $host\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ${#body}\r\nConnection: close\r\n\r\n$body"
  expect_line "collector: POST /b/ss/suite/0/v/s1  body: $body"
  stop_collector "$signal" 2
done
echo "demo --serve --rules:"
rm -f "$work/rules.json"
start_collector --rules "$work/rules.json"
send "$host" "GET /serve-test.json HTTP/1.1\r\nHost: $host\r\nConnection: close\r\n\r\n"
expect_line "collector: GET /serve-test.json"
grep -q "\"rules.url\":\"https://$host/rules/served-rules.zip\"" "$work/reply" ||
  { cat "$work/reply"; echo "ServeTest: the configuration names no rules bundle" >&2; exit 1; }
# The file is read at each download: missing, the download gets a 404 and a
# line; written after the start, a zip of it.
printf 'GET /rules/served-rules.zip HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$host" |
  openssl s_client -connect "$host" -CAfile "$dir/collector-ca.pem" -verify_return_error -quiet \
    > "$work/reply" 2> "$work/s_client.log" || true
grep -q '^HTTP/1.1 404' "$work/reply" || { cat "$work/reply"; echo "ServeTest: no 404 for a missing file" >&2; exit 1; }
expect_line "collector: could not read $work/rules.json; the rules download gets 404"
echo '{"version": 1, "rules": []}' > "$work/rules.json"
send "$host" "GET /rules/served-rules.zip HTTP/1.1\r\nHost: $host\r\nConnection: close\r\n\r\n"
expect_line "collector: GET /rules/served-rules.zip"
grep -aq 'application/zip' "$work/reply" && grep -aq 'rules.json' "$work/reply" ||
  { echo "ServeTest: the rules download is not a zip holding rules.json" >&2; exit 1; }
send "$host" "GET /pb/purchase?token=t1 HTTP/1.1\r\nHost: $host\r\nConnection: close\r\n\r\n"
expect_line "collector: GET /pb/purchase?token=t1"
stop_collector TERM 4
echo "ServeTest: ok"

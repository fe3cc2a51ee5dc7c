# Runs the demo twice on one kept folder (DIR, emptied first) and checks what a
# user of a kept folder sees:
#   - the second run reports the visitor identifier the first one made;
#   - the second run starts from the configuration the first one cached, so it
#     does not log "Failed to find cacheed config";
#   - neither run logs a warning or an error that docs/log-lines.md does not explain,
#     nor names a circular shared-state pair twice (once a minute at most);
#   - after each run no database has a -wal or -shm file left, the demo's own
#     files are 0600 and its folders 0700.
#     cmake -DDEMO=path/to/demo -DDIR=folder -P TwoRuns.cmake
file(REMOVE_RECURSE ${DIR})
# The lines a normal run may log, each explained in docs/log-lines.md, "Lines
# of a normal run".
set(_explained
    "Failed to find cacheed config at "
    "Couldn't retrieve shared state for com.quorvane.module.(configuration|identity). Please make sure"
    "Circular shared-state dependency between com.quorvane.module.[a-z]+ and com.quorvane.module.[a-z]+, you may"
    "Idle exceeded runtime limit of")
foreach(_run 1 2)
  execute_process(COMMAND ${DEMO} --dir ${DIR} RESULT_VARIABLE _status OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  message("${_out}${_err}")
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "demo run ${_run} failed: ${_status}")
  endif()
  if(NOT _out MATCHES "visitor id: ([^\n]+)")
    message(FATAL_ERROR "demo run ${_run} printed no visitor id")
  endif()
  set(_visitor_${_run} "${CMAKE_MATCH_1}")

  # Unless another program took the first run's port in between (the demo
  # says so), the configuration URL is the same and its copy is cached.
  if(_run EQUAL 2 AND _err MATCHES "Failed to find cacheed config" AND NOT _out MATCHES "is taken: ")
    message(FATAL_ERROR "the second run did not start from the configuration the first one cached")
  endif()
  string(REGEX MATCHALL "[^\n]*\\[QMKIT (WARNING|ERROR) [^\n]*" _logged "${_err}")
  foreach(_line IN LISTS _logged)
    set(_known FALSE)
    foreach(_pattern IN LISTS _explained)
      if(_line MATCHES "${_pattern}")
        set(_known TRUE)
      endif()
    endforeach()
    if(NOT _known)
      message(FATAL_ERROR "demo run ${_run} logged a line docs/log-lines.md does not explain:\n${_line}")
    endif()
  endforeach()
  string(REGEX MATCHALL "Circular shared-state dependency between [^ ]+ and [^,]+," _pairs "${_err}")
  set(_named "")
  foreach(_pair IN LISTS _pairs)
    list(FIND _named "${_pair}" _seen)
    if(NOT _seen EQUAL -1)
      message(FATAL_ERROR "demo run ${_run} named a circular pair twice:\n${_pair}")
    endif()
    list(APPEND _named "${_pair}")
  endforeach()

  file(GLOB _left ${DIR}/cache/*-wal ${DIR}/cache/*-shm)
  if(_left)
    message(FATAL_ERROR "demo run ${_run} left ${_left}")
  endif()
  execute_process(COMMAND stat -c "%a %n" ${DIR} ${DIR}/app ${DIR}/cache ${DIR}/preferences ${DIR}/runs
                          ${DIR}/collector-port ${DIR}/collector-ca.pem ${DIR}/app/Info.json
                          ${DIR}/app/QLXMobileConfig.json
                  OUTPUT_VARIABLE _modes RESULT_VARIABLE _stat_status)
  string(REGEX MATCHALL "[0-9]+ [^\n]+" _entries "${_modes}")
  list(LENGTH _entries _count)
  if(NOT _stat_status EQUAL 0 OR NOT _count EQUAL 9)
    message(FATAL_ERROR "demo run ${_run} did not leave its files:\n${_modes}")
  endif()
  foreach(_entry IN LISTS _entries)
    if(NOT _entry MATCHES "^700 ${DIR}(/app|/cache|/preferences)?$" AND NOT _entry MATCHES "^600 ")
      message(FATAL_ERROR "demo run ${_run}: mode ${_entry} (files 600, folders 700)")
    endif()
  endforeach()
endforeach()
if(NOT _visitor_1 STREQUAL _visitor_2)
  message(FATAL_ERROR "the second run's visitor id ${_visitor_2} is not the first's ${_visitor_1}")
endif()
file(REMOVE_RECURSE ${DIR})
message("both runs show visitor id ${_visitor_1}")

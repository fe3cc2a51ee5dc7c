// The floors the analytics benchmarks measure themselves against, in the same
// run: the analytics hit table written and read straight through sqlite3, and
// one reused curl handle posting bodies as the network service posts them,
// and the benchmark loops of both. Single-threaded helpers; each benchmark
// owns its instances.
#pragma once

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTempFolder.h"
#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "mobilecore/util/TimeUtils.h"
#include "support/TestHttpsServer.h"

namespace QuorvaneRarodezirMobile {
namespace Bench {

// The floor: the same table, the same row values, straight through sqlite3.
class DirectAnalyticsTable {
public:
    explicit DirectAnalyticsTable(const std::string& folder) {
        Check(sqlite3_open((folder + "/" + AnalyticsDatabaseHitSchema::ANALYTICS_DB_NAME).c_str(), &db_));
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=NORMAL");
        Exec("CREATE TABLE IF NOT EXISTS ANALYTICS_HITS (ID INTEGER PRIMARY KEY AUTOINCREMENT, URL TEXT, "
             "TIMESTAMP INTEGER, SERVER TEXT, INSTALL INTEGER, OFFLINETRACKING INTEGER, RLMFORWARDING INTEGER)");
        Check(sqlite3_prepare_v2(db_,
                                 "INSERT INTO ANALYTICS_HITS (URL, TIMESTAMP, SERVER, INSTALL, OFFLINETRACKING, "
                                 "RLMFORWARDING) VALUES (?, ?, ?, ?, ?, ?)",
                                 -1, &insert_, nullptr));
    }
    ~DirectAnalyticsTable() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(oldest_);
        sqlite3_finalize(delete_);
        sqlite3_close(db_);
    }

    // Reads the oldest row's ID and URL; false when the table is empty.
    bool SelectOldest(int64_t& id, std::string& body) {
        if (oldest_ == nullptr) {
            Check(sqlite3_prepare_v2(db_,
                                     "SELECT ID, URL, TIMESTAMP, SERVER, INSTALL, OFFLINETRACKING, RLMFORWARDING "
                                     "FROM ANALYTICS_HITS ORDER BY ID ASC LIMIT 1",
                                     -1, &oldest_, nullptr));
            Check(sqlite3_prepare_v2(db_, "DELETE FROM ANALYTICS_HITS WHERE ID = ?", -1, &delete_, nullptr));
        }
        const bool found = sqlite3_step(oldest_) == SQLITE_ROW;
        if (found) {
            id = sqlite3_column_int64(oldest_, 0);
            body.assign(reinterpret_cast<const char*>(sqlite3_column_text(oldest_, 1)),
                        static_cast<size_t>(sqlite3_column_bytes(oldest_, 1)));
        }
        sqlite3_reset(oldest_);
        return found;
    }

    void Delete(int64_t id) {
        sqlite3_bind_int64(delete_, 1, id);
        if (sqlite3_step(delete_) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(delete_);
    }

    void Insert(const std::string& body, int64_t timestamp, const std::string& server) {
        sqlite3_bind_text(insert_, 1, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert_, 2, timestamp);
        sqlite3_bind_text(insert_, 3, server.data(), static_cast<int>(server.size()), SQLITE_STATIC);
        sqlite3_bind_int(insert_, 4, 0);
        sqlite3_bind_int(insert_, 5, 0);
        sqlite3_bind_int(insert_, 6, 0);
        if (sqlite3_step(insert_) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(db_));
        }
        sqlite3_reset(insert_);
    }

    // Stores `rows` copies of one row in one transaction: a queue that
    // waited, made quickly before a measurement.
    void Prefill(const std::string& body, int64_t timestamp, const std::string& server, size_t rows) {
        Exec("BEGIN");
        for (size_t row = 0; row < rows; ++row) {
            Insert(body, timestamp, server);
        }
        Exec("COMMIT");
    }

private:
    void Check(int result) {
        if (result != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errstr(result));
        }
    }
    void Exec(const char* sql) { Check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* oldest_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
};

inline size_t DiscardAnswer(char*, size_t size, size_t count, void*) {
    return size * count;
}

// One curl handle set up as the network service sets up its requests.
class ReusedCurl {
public:
    ReusedCurl(const std::string& url, const std::string& ca_file) : url_(url), ca_file_(ca_file) {
        curl_ = curl_easy_init();
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl_, CURLOPT_CAINFO, ca_file_.c_str());
        curl_easy_setopt(curl_, CURLOPT_CAPATH, "/etc/ssl/certs");
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, DiscardAnswer);
        curl_easy_setopt(curl_, CURLOPT_TIMEOUT, 10L);
        headers_ = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        headers_ = curl_slist_append(headers_, "Accept-Language: en-US");
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    }
    ~ReusedCurl() {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    bool Post(const std::string& body) {
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        long status = 0;
        return curl_easy_perform(curl_) == CURLE_OK &&
               curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    }

private:
    CURL* curl_ = nullptr;
    curl_slist* headers_ = nullptr;
    const std::string url_;
    const std::string ca_file_;
};

// The storing floor: each iteration inserts every body into the table in a
// fresh folder (one transaction per row) that already holds `queued` rows;
// making and removing the folder and table, and the rows already there, is not
// timed.
inline void RunStoreFloor(benchmark::State& state, const std::vector<std::string>& bodies,
                          const std::string& server, size_t queued = 0) {
    for (auto _ : state) {
        state.PauseTiming();
        {
            BenchTempFolder folder;
            auto table = std::make_unique<DirectAnalyticsTable>(folder.Path());
            const int64_t now = TimeUtils::GetUnixTimeInSeconds();
            if (queued > 0 && !bodies.empty()) {
                table->Prefill(bodies.front(), now, server, queued);
            }
            state.ResumeTiming();
            for (const std::string& body : bodies) {
                table->Insert(body, now, server);
            }
            state.PauseTiming();
            table.reset();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bodies.size()));
}

// The delivery floor: each iteration posts every body in turn on one reused
// curl handle.
inline void RunDeliverFloor(benchmark::State& state, const std::vector<std::string>& bodies, const std::string& url,
                            const std::string& ca_file) {
    for (auto _ : state) {
        ReusedCurl curl(url, ca_file);
        for (const std::string& body : bodies) {
            if (!curl.Post(body)) {
                state.SkipWithError("request failed");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bodies.size()));
}

// Whether the hits posted to the analytics path since request `first` number
// `count`, each body once: a delivery that sent a hit twice or lost one counts
// as failed, however fast it was.
inline bool EachHitArrivedOnce(const Testing::TestHttpsServer& server, size_t first, size_t count) {
    const std::vector<Testing::TestHttpsServer::Request> requests = server.Requests();
    std::set<std::string> bodies;
    size_t posted = 0;
    for (size_t i = first; i < requests.size(); ++i) {
        if (requests[i].path.compare(0, 6, "/b/ss/") == 0) {
            ++posted;
            bodies.insert(requests[i].body);
        }
    }
    return posted == count && bodies.size() == count;
}

}  // namespace Bench
}  // namespace QuorvaneRarodezirMobile

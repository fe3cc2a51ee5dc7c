// Fixtures of the hit database and hit queue tests: a hit with one text column, its
// schema, a processor that runs a test's function, and platform services whose database
// service is the real SQLite service over a temporary folder and whose network status a
// test can change from any thread.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/persistence/DatabaseHitSchema.h"
#include "mobilecore/persistence/HitProcessor.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class TestHit : public DatabaseHitBase {
public:
    std::string body;
};

inline std::shared_ptr<TestHit> MakeHit(const std::string& body, int64_t timestamp = 0) {
    auto hit = std::make_shared<TestHit>();
    hit->body = body;
    hit->timestamp = timestamp;
    return hit;
}

class TestHitSchema : public DatabaseHitSchema<TestHit> {
public:
    explicit TestHitSchema(const std::string& databaseName = "hits.sqlite") {
        table_name_ = "HITS";
        database_name_ = databaseName;
        column_names_ = {"ID", "BODY", "TIMESTAMP"};
        column_data_types_ = {DatabaseInterface::ColumnDataType::INTEGER, DatabaseInterface::ColumnDataType::TEXT,
                              DatabaseInterface::ColumnDataType::INTEGER};
        column_constraints_ = {
            {DatabaseInterface::ColumnConstraint::PRIMARY_KEY, DatabaseInterface::ColumnConstraint::AUTOINCREMENT},
            {},
            {}};
    }

    std::shared_ptr<TestHit> GenerateHit(const std::shared_ptr<QueryResultInterface>& result) override {
        auto hit = std::make_shared<TestHit>();
        hit->identifier = result->GetString(0);
        hit->body = result->GetString(1);
        hit->timestamp = result->GetLong(2);
        return hit;
    }

    std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(const std::shared_ptr<TestHit>& hit) override {
        if (!hit) {
            return {};
        }
        return {{"BODY", Variant::FromString(hit->body)}, {"TIMESTAMP", Variant::FromLong(hit->timestamp)}};
    }
};

// Runs the test's function for every hit; HIT_DONE when none is set.
class FunctionHitProcessor : public HitProcessor<TestHit> {
public:
    using Function = std::function<int32_t(const std::shared_ptr<TestHit>&)>;
    explicit FunctionHitProcessor(Function function = nullptr) : function_(std::move(function)) {}

    int32_t Process(const std::shared_ptr<TestHit>& hit) override {
        return function_ ? function_(hit) : HitProcessorBase::HIT_DONE;
    }

private:
    Function function_;
};

// Cache directory from the test, network status settable from any thread.
class TestSystemInfoService : public FakeSystemInfoService {
public:
    explicit TestSystemInfoService(const std::string& cacheDirectory) { SetCacheDir(cacheDirectory); }

    NetworkConnectionStatus GetNetworkConnectionStatus() const override { return status_.load(); }
    void SetNetworkConnectionStatus(NetworkConnectionStatus status) { status_.store(status); }

private:
    std::atomic<NetworkConnectionStatus> status_{NetworkConnectionStatus::CONNECTED};
};

// Fake platform services with the real database service and a test's system information.
inline std::shared_ptr<FakePlatformServices> HitTestPlatformServices(
    const std::shared_ptr<TestSystemInfoService>& systemInfo, const std::shared_ptr<DatabaseServiceInterface>& database) {
    auto services = std::make_shared<FakePlatformServices>();
    services->SetSystemInfoService(systemInfo);
    services->SetDatabaseService(database);
    return services;
}

// Forwards to the real service, except where a test makes it fail.
class FailingDatabaseService : public Object, public virtual DatabaseServiceInterface {
public:
    explicit FailingDatabaseService(std::shared_ptr<DatabaseServiceInterface> inner) : inner_(std::move(inner)) {}

    std::shared_ptr<DatabaseInterface> OpenDatabase(const std::string& name) override {
        if (fail_open) {
            throw SdkError("database.open_error", "disk gone" + name, DebugInfo());
        }
        return inner_->OpenDatabase(name);
    }
    bool DeleteDatabase(const std::string& name) override { return !refuse_delete && inner_->DeleteDatabase(name); }

    std::atomic<bool> fail_open{false};
    std::atomic<bool> refuse_delete{false};

private:
    std::shared_ptr<DatabaseServiceInterface> inner_;
};

// Drops the hit table through a connection of its own, as another program could.
inline void DropTableFromOutside(const std::string& databasePath) {
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(databasePath.c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "DROP TABLE HITS", nullptr, nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_close(other));
}

// Makes the database service's own SQLite connection fail the way a full disk or a
// read-only file does, and clears the fault again: while one exists, every connection
// opened in the process is noted, and Run runs SQL on the last one opened. Make it just
// before the hit queue opens its file.
class ServiceConnection {
public:
    ServiceConnection() {
        Last().store(nullptr);
        sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(&Remember));
    }
    ~ServiceConnection() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)(void)>(&Remember)); }
    ServiceConnection(const ServiceConnection&) = delete;
    ServiceConnection& operator=(const ServiceConnection&) = delete;

    // Fixes the connection the next statements of the service run on.
    void Capture() { captured_ = Last().load(); }

    void Run(const std::string& sql) {
        ASSERT_NE(nullptr, captured_);
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(captured_, sql.c_str(), nullptr, nullptr, nullptr)) << sql;
    }

private:
    static std::atomic<sqlite3*>& Last() {
        static std::atomic<sqlite3*> last{nullptr};
        return last;
    }
    static int Remember(sqlite3* db, const char**, const sqlite3_api_routines*) {
        Last().store(db);
        return SQLITE_OK;
    }

    sqlite3* captured_ = nullptr;
};

// Writes bytes that are no SQLite file where a database file goes.
inline void WriteGarbageFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    std::string garbage;
    for (int i = 0; i < 8192; ++i) {
        garbage.push_back(static_cast<char>((i * 131 + 7) & 0xff));
    }
    ASSERT_EQ(garbage.size(), std::fwrite(garbage.data(), 1, garbage.size(), file));
    ASSERT_EQ(0, std::fclose(file));
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

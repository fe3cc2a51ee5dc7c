// Test doubles of the database service, a database and a query result. Each
// forwards every call to a target when it has one, so a test can wrap the real
// SQLite service and override only the call it wants to fail; without a target
// they answer as a service that can open nothing: OpenDatabase raises
// "database.open_error" as the native service does for a file it cannot open
// (never an empty pointer), DeleteDatabase is false, and a database or result
// made without a target holds nothing (false, an empty result, no rows). Safe
// to call from any thread as far as the target is.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DatabaseServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeQueryResult : public Object, public virtual QueryResultInterface {
public:
    explicit FakeQueryResult(std::shared_ptr<QueryResultInterface> target = nullptr) : target_(std::move(target)) {}

    int32_t GetCount() const override { return target_ ? target_->GetCount() : 0; }
    int32_t GetInt(uint32_t column) const override { return target_ ? target_->GetInt(column) : 0; }
    double GetDouble(uint32_t column) const override { return target_ ? target_->GetDouble(column) : 0.0; }
    float GetFloat(uint32_t column) const override { return target_ ? target_->GetFloat(column) : 0.0f; }
    int64_t GetLong(uint32_t column) const override { return target_ ? target_->GetLong(column) : 0; }
    std::string GetString(uint32_t column) const override {
        return target_ ? target_->GetString(column) : std::string();
    }
    bool IsNull(uint32_t column) const override { return target_ ? target_->IsNull(column) : true; }
    bool MoveToFirst() override { return target_ ? target_->MoveToFirst() : false; }
    bool MoveToLast() override { return target_ ? target_->MoveToLast() : false; }
    bool MoveToNext() override { return target_ ? target_->MoveToNext() : false; }
    void Close() override {
        if (target_) {
            target_->Close();
        }
    }

protected:
    const std::shared_ptr<QueryResultInterface> target_;
};

class FakeDatabase : public Object, public virtual DatabaseInterface {
public:
    using Values = std::map<std::string, std::shared_ptr<Variant>>;

    explicit FakeDatabase(std::shared_ptr<DatabaseInterface> target = nullptr) : target_(std::move(target)) {}

    bool CreateTable(const std::string& table, const std::vector<std::string>& columnNames,
                     const std::vector<ColumnDataType>& columnDataTypes,
                     const std::vector<std::vector<ColumnConstraint>>& columnConstraints) override {
        return target_ ? target_->CreateTable(table, columnNames, columnDataTypes, columnConstraints) : false;
    }
    bool Insert(const std::string& table, const Values& values) override {
        return target_ ? target_->Insert(table, values) : false;
    }
    bool InsertRows(const std::string& table, const std::vector<Values>& rows) override {
        return target_ ? target_->InsertRows(table, rows) : false;
    }
    std::shared_ptr<QueryResultInterface> RunQuery(const std::shared_ptr<Query>& query) override {
        return target_ ? target_->RunQuery(query) : nullptr;
    }
    bool Update(const std::string& table, const Values& values, const std::string& whereClause,
                const std::vector<std::string>& whereArgs) override {
        return target_ ? target_->Update(table, values, whereClause, whereArgs) : false;
    }
    bool Delete(const std::string& table, const std::string& whereClause,
                const std::vector<std::string>& whereArgs) override {
        return target_ ? target_->Delete(table, whereClause, whereArgs) : false;
    }
    bool DeleteTable(const std::string& table) override { return target_ ? target_->DeleteTable(table) : false; }
    int64_t CountRows(const std::string& table) override { return target_ ? target_->CountRows(table) : 0; }
    void Close() override {
        if (target_) {
            target_->Close();
        }
    }

protected:
    const std::shared_ptr<DatabaseInterface> target_;
};

class FakeDatabaseService : public Object, public virtual DatabaseServiceInterface {
public:
    explicit FakeDatabaseService(std::shared_ptr<DatabaseServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    std::shared_ptr<DatabaseInterface> OpenDatabase(const std::string& name) override {
        if (target_) {
            return target_->OpenDatabase(name);
        }
        QRM_THROW("database.open_error", "unable to open database file" + name);
    }
    bool DeleteDatabase(const std::string& name) override { return target_ ? target_->DeleteDatabase(name) : false; }

protected:
    const std::shared_ptr<DatabaseServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// The description of one hit table: its table and database file names, its columns,
// and the conversions between a row and a hit. Each sender derives a schema from
// DatabaseHitSchema<Hit> and fills the fields in its constructor; after that the
// schema never changes, so the hit queue's worker and the sender's module thread
// share it freely.
//
// Every schema has an integer column "ID" (INTEGER, PRIMARY KEY, AUTOINCREMENT): the
// hit database counts, orders, deletes and updates hits by it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/persistence/DatabaseHitBase.h"
#include "mobilecore/platformShim/DatabaseInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class DatabaseHitSchemaBase : public Object {
public:
    virtual std::string GetTableName() const { return table_name_; }
    virtual std::string GetDatabaseName() const { return database_name_; }
    virtual std::vector<std::string> GetColumnNames() const { return column_names_; }
    virtual std::vector<DatabaseInterface::ColumnDataType> GetColumnDataTypes() const { return column_data_types_; }
    virtual std::vector<std::vector<DatabaseInterface::ColumnConstraint>> GetColumnConstraints() const {
        return column_constraints_;
    }

    // The hit of the row `result` is positioned on, read by column index in the order
    // of GetColumnNames (the "ID" column, read as text, becomes the identifier).
    virtual std::shared_ptr<DatabaseHitBase> GenerateHitBase(const std::shared_ptr<QueryResultInterface>& result) = 0;

    // The columns to write for `hit`; for a new hit every column but "ID", which SQLite assigns.
    virtual std::map<std::string, std::shared_ptr<Variant>> GenerateDataMapBase(
        const std::shared_ptr<DatabaseHitBase>& hit) = 0;

protected:
    std::string table_name_;
    std::string database_name_;
    std::vector<std::string> column_names_;
    std::vector<DatabaseInterface::ColumnDataType> column_data_types_;
    std::vector<std::vector<DatabaseInterface::ColumnConstraint>> column_constraints_;
};

template <class Hit>
class DatabaseHitSchema : public DatabaseHitSchemaBase {
public:
    std::shared_ptr<DatabaseHitBase> GenerateHitBase(const std::shared_ptr<QueryResultInterface>& result) override {
        return GenerateHit(result);
    }

    // A hit of another class reaches GenerateDataMap as an empty pointer.
    std::map<std::string, std::shared_ptr<Variant>> GenerateDataMapBase(
        const std::shared_ptr<DatabaseHitBase>& hit) override {
        return GenerateDataMap(std::dynamic_pointer_cast<Hit>(hit));
    }

    virtual std::shared_ptr<Hit> GenerateHit(const std::shared_ptr<QueryResultInterface>& result) = 0;
    virtual std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(const std::shared_ptr<Hit>& hit) = 0;
};

}  // namespace QuorvaneRarodezirMobile

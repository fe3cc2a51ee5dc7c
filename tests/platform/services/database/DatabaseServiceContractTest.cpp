// The promises of the database service interface, checked over the native
// SQLite service and over the fake that tests use in its place: a database
// that cannot be opened raises "database.open_error" (never an empty pointer
// that a caller could forget to check), deleting a database the service never
// opened is false, and a database handed out (the fake forwards to a native
// one) keeps its rows.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "support/ContractKindNames.h"
#include "support/FakeDatabaseService.h"
#include "support/FakeSystemInfoService.h"
#include "support/TempDir.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

std::shared_ptr<DatabaseServiceInterface> NativeDatabaseServiceIn(const std::string& cache_dir) {
    auto system_info = std::make_shared<Testing::FakeSystemInfoService>();
    system_info->SetCacheDir(cache_dir);
    return CreateNativeDatabaseService(system_info);
}

struct NativeDatabaseKind {
    static constexpr const char* kName = "Native";
    static std::shared_ptr<DatabaseServiceInterface> MakeService(const Testing::TempDir& dir) {
        return NativeDatabaseServiceIn(dir.Path());
    }
    // A service whose cache folder is a regular file, so nothing opens.
    static std::shared_ptr<DatabaseServiceInterface> MakeUnableToOpen(const Testing::TempDir& dir) {
        std::ofstream(dir.File("not-a-folder")) << "x";
        return NativeDatabaseServiceIn(dir.File("not-a-folder"));
    }
};

struct FakeDatabaseKind {
    static constexpr const char* kName = "Fake";
    static std::shared_ptr<DatabaseServiceInterface> MakeService(const Testing::TempDir& dir) {
        return std::make_shared<Testing::FakeDatabaseService>(NativeDatabaseServiceIn(dir.Path()));
    }
    static std::shared_ptr<DatabaseServiceInterface> MakeUnableToOpen(const Testing::TempDir&) {
        return std::make_shared<Testing::FakeDatabaseService>();
    }
};

template <class Kind>
class DatabaseServiceContractTest : public ::testing::Test {
protected:
    Testing::TempDir dir_;
};

using DatabaseKinds = ::testing::Types<NativeDatabaseKind, FakeDatabaseKind>;
TYPED_TEST_SUITE(DatabaseServiceContractTest, DatabaseKinds, Testing::ContractKindNames);

TYPED_TEST(DatabaseServiceContractTest, ADatabaseThatCannotBeOpenedRaises) {
    const auto service = TypeParam::MakeUnableToOpen(this->dir_);
    const SdkError error = Testing::ThrownSdkError([&] { service->OpenDatabase("contract.sqlite"); });
    EXPECT_EQ(error.GetCode(), "database.open_error");
    EXPECT_EQ(error.GetMessage(), "unable to open database filecontract.sqlite");
    EXPECT_FALSE(service->DeleteDatabase("contract.sqlite"));
}

TYPED_TEST(DatabaseServiceContractTest, DeletingADatabaseNeverOpenedIsFalse) {
    const auto service = TypeParam::MakeService(this->dir_);
    EXPECT_FALSE(service->DeleteDatabase("never.sqlite"));
    EXPECT_FALSE(service->DeleteDatabase(""));
}

TYPED_TEST(DatabaseServiceContractTest, AnOpenedDatabaseKeepsItsRowsUntilDeleted) {
    const auto service = TypeParam::MakeService(this->dir_);
    const auto database = service->OpenDatabase("contract.sqlite");
    ASSERT_NE(database, nullptr);
    ASSERT_TRUE(database->CreateTable(
        "HITS", {"ID", "BODY"},
        {DatabaseInterface::ColumnDataType::INTEGER, DatabaseInterface::ColumnDataType::TEXT},
        {{DatabaseInterface::ColumnConstraint::PRIMARY_KEY,
          DatabaseInterface::ColumnConstraint::AUTOINCREMENT},
         {}}));
    ASSERT_TRUE(database->Insert("HITS", {{"BODY", Variant::FromString("a")}}));
    ASSERT_TRUE(database->Insert("HITS", {{"BODY", Variant::FromString("b")}}));
    EXPECT_TRUE(database->Update("HITS", {{"BODY", Variant::FromString("c")}}, "BODY = ?", {"b"}));
    EXPECT_TRUE(database->Delete("HITS", "BODY = ?", {"a"}));

    const auto rows = database->RunQuery(QueryBuilder("HITS", {"BODY"}).Build());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->GetCount(), 1);
    ASSERT_TRUE(rows->MoveToFirst());
    EXPECT_EQ(rows->GetString(0), "c");
    rows->Close();

    EXPECT_EQ(service->OpenDatabase("contract.sqlite"), database);
    EXPECT_TRUE(service->DeleteDatabase("contract.sqlite"));
    EXPECT_FALSE(service->DeleteDatabase("contract.sqlite"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// The promises of the local storage service and its stores, checked over the
// native service (a preferences folder in a temporary folder) and over the
// in-memory fake that tests use in its place, so the fake keeps the same
// families of values, the same sharing between stores of one name and the same
// separation between names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/localstorage/AppInfo.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "support/ContractKindNames.h"
#include "support/FakeLocalStorageService.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

// A kind gives the fixture a name and a factory, so one set of test bodies runs over both
// services; a further implementation would join by adding such a struct to StorageKinds.
struct NativeStorageKind {
    static constexpr const char* kName = "Native";
    static std::shared_ptr<LocalStorageServiceInterface> MakeService() {
        return CreateNativeLocalStorageService();
    }
};

struct FakeStorageKind {
    static constexpr const char* kName = "Fake";
    static std::shared_ptr<LocalStorageServiceInterface> MakeService() {
        return std::make_shared<Testing::FakeLocalStorageService>();
    }
};

// The service_ initializer runs before the constructor body, so the service exists before the
// preferences folder is set; a service that fixed its folder at creation would miss the setting.
// Members are destroyed in reverse order: the service goes first, then the settings, then the
// temporary folder.
template <class Kind>
class DataStoreContractTest : public ::testing::Test {
protected:
    // The app group is process-wide and decides which file native stores use, so a group left over
    // from another test must be cleared before a store is made.
    DataStoreContractTest() {
        PlatformSettings::SetPreferencesDirectory(dir_.File("prefs"));
        AppInfo::ClearAppGroup();
    }
    ~DataStoreContractTest() override { AppInfo::ClearAppGroup(); }

    Testing::TempDir dir_;
    Testing::ScopedPlatformSettings settings_;
    std::shared_ptr<LocalStorageServiceInterface> service_ = Kind::MakeService();
};

using StorageKinds = ::testing::Types<NativeStorageKind, FakeStorageKind>;
TYPED_TEST_SUITE(DataStoreContractTest, StorageKinds, Testing::ContractKindNames);

// Each case stores one value and reads it back through getters of its own and of other families. A
// getter of the wrong family must return the caller's default, so the defaults differ from what a
// conversion would give: -1 against 7, for example.
TYPED_TEST(DataStoreContractTest, GettersReadValuesOfTheirOwnFamilyOnly) {
    using Store = DataStoreInterface;
    struct Case {
        const char* name;
        std::function<void(Store&)> set;
        std::function<void(const Store&)> check;
    };
    const std::vector<Case> cases = {
        // Integers are read by both integer getters, and by nothing else.
        {"int", [](Store& s) { s.SetInt("k", 7); },
         [](const Store& s) {
             EXPECT_EQ(s.GetInt("k", -1), 7);
             EXPECT_EQ(s.GetLong("k", -1), 7);
             EXPECT_EQ(s.GetDouble("k", -1), -1);
             // The default is false because 7 converted to a boolean would be true, which would
             // show here.
             EXPECT_EQ(s.GetBoolean("k", false), false);
             EXPECT_EQ(s.GetString("k", "d"), "d");
         }},
        {"long", [](Store& s) { s.SetLong("k", 1234567890123); },
         [](const Store& s) {
             // 1234567890123 is above the 32-bit maximum of 2147483647, so a store that narrowed
             // longs would fail here.
             EXPECT_EQ(s.GetLong("k", -1), 1234567890123);
             EXPECT_EQ(s.GetFloat("k", -1), -1);
         }},
        // Floating numbers likewise.
        {"double", [](Store& s) { s.SetDouble("k", 2.5); },
         [](const Store& s) {
             EXPECT_EQ(s.GetDouble("k", -1), 2.5);
             // 2.5 and 0.5 are exact in binary, so float and double compare equal without a
             // tolerance.
             EXPECT_EQ(s.GetFloat("k", -1), 2.5f);
             EXPECT_EQ(s.GetInt("k", -1), -1);
         }},
        {"float", [](Store& s) { s.SetFloat("k", 0.5f); },
         [](const Store& s) {
             EXPECT_EQ(s.GetDouble("k", -1), 0.5);
             EXPECT_EQ(s.GetLong("k", -1), -1);
         }},
        // Booleans are not numbers.
        {"boolean", [](Store& s) { s.SetBoolean("k", true); },
         [](const Store& s) {
             EXPECT_TRUE(s.GetBoolean("k", false));
             // A boolean converted to a number would read as 1, not as the default.
             EXPECT_EQ(s.GetInt("k", -1), -1);
         }},
        // Texts, lists and maps; empty text is a value, not the default.
        {"empty text", [](Store& s) { s.SetString("k", ""); },
         [](const Store& s) {
             EXPECT_EQ(s.GetString("k", "d"), "");
             EXPECT_TRUE(s.Contains("k"));
         }},
        {"list without its empty elements",
         [](Store& s) {
             s.SetVector("k", {"a", "", "b"});
         },
         [](const Store& s) {
             // The empty element is dropped and the rest keep their order: a, "", b becomes a, b.
             EXPECT_EQ(s.GetVector("k"), (std::vector<std::string>{"a", "b"}));
             EXPECT_TRUE(s.GetMap("k").empty());
         }},
        {"map without its empty entries",
         [](Store& s) {
             s.SetMap("k", {{"a", "1"}, {"b", ""}, {"", "2"}});
         },
         [](const Store& s) {
             // An entry goes when either side is empty: b has no value and "2" has no key, so just
             // a=1 is left.
             EXPECT_EQ(s.GetMap("k"), (std::map<std::string, std::string>{{"a", "1"}}));
             EXPECT_TRUE(s.GetVector("k").empty());
         }},
        // An empty key stores nothing.
        {"empty key", [](Store& s) { s.SetString("", "v"); },
         [](const Store& s) {
             EXPECT_FALSE(s.Contains(""));
             EXPECT_EQ(s.GetString("", "d"), "d");
             // The text written under the empty key must not turn up under another key either.
             EXPECT_FALSE(s.Contains("k"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = this->service_->GetDataStore("contract");
        // The cases share one store and mostly the key "k", so the value of the case before has to
        // go first; otherwise the last case would still find the map under "k".
        store->RemoveAll();
        c.set(*store);
        c.check(*store);
    }
}

// Two store objects of one name must act as one set of values in both directions, for writes and
// for removals, while a store of another name keeps its own value under the same key "appID".
TYPED_TEST(DataStoreContractTest, StoresOfOneNameShareValuesAndNamesAreApart) {
    const auto first = this->service_->GetDataStore("config");
    const auto second = this->service_->GetDataStore("config");
    const auto other = this->service_->GetDataStore("identity");

    first->SetString("appID", "abc");
    first->SetInt("count", 3);
    other->SetString("appID", "other");
    EXPECT_EQ(second->GetString("appID", ""), "abc");
    EXPECT_EQ(second->GetInt("count", -1), 3);
    EXPECT_EQ(other->GetString("appID", ""), "other");
    EXPECT_FALSE(other->Contains("count"));

    second->Remove("count");
    EXPECT_FALSE(first->Contains("count"));
    EXPECT_EQ(first->GetInt("count", -1), -1);

    // The clearing goes through the second object and is checked through the first, so a store
    // that kept a private copy of its values would fail.
    second->RemoveAll();
    EXPECT_FALSE(first->Contains("appID"));
    EXPECT_EQ(other->GetString("appID", ""), "other");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

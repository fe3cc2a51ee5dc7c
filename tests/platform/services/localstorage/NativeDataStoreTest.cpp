/*
 * Checks how native stores keep typed values in a JSON preferences file: which getters read which
 * kinds, how keys are prefixed, what survives a reload, and what happens to a damaged file. Tests
 * write through a store and then look from another side, through a fresh store, the
 * PreferencesDomain beneath it or the file itself. Stores share the process-wide preferences
 * folder and app group, so the fixture sets both before each test. A store takes its file from the
 * app group in force when it is made, so the order of setting a group and making a store matters.
 */
#include "platform/services/localstorage/NativeDataStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "platform/os/PlatformSettings.h"
#include "platform/services/localstorage/AppInfo.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "support/ScopedLogCapture.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;

// Points the preferences at a "prefs" folder inside a temporary folder and clears the app group on
// both sides of each test, so that stores begin with the standard file and no group leaks into the
// next test.
class NativeDataStoreTest : public ::testing::Test {
protected:
    NativeDataStoreTest() {
        PlatformSettings::SetPreferencesDirectory(PreferencesDirectory());
        AppInfo::ClearAppGroup();
    }
    ~NativeDataStoreTest() override { AppInfo::ClearAppGroup(); }

    std::string PreferencesDirectory() const { return dir_.File("prefs"); }
    std::string StandardFile() const { return PreferencesDirectory() + "/" + PreferencesDomain::STANDARD_FILE_NAME; }

    // Each call makes a new service and keeps just the store, so values that two calls share must
    // be shared below the service object. When the returned store is dropped as well, the next
    // call has to read the file again.
    static std::shared_ptr<DataStoreInterface> Store(const std::string& name) {
        return CreateNativeLocalStorageService()->GetDataStore(name);
    }

    // Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened
    // gives an empty text.
    static std::string ReadWhole(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    Testing::TempDir dir_;
    Testing::ScopedPlatformSettings settings_;
};

// Each case writes with one setter and then asks getters of the same and of other kinds. The check
// runs twice, on the store that wrote and on a second object of the same name, so a value held by
// one object alone would fail.
TEST_F(NativeDataStoreTest, GettersReadOnlyValuesOfTheirOwnKind) {
    struct Case {
        const char* name;
        std::function<void(DataStoreInterface&)> set;
        std::function<void(DataStoreInterface&)> check;
    };
    const Case cases[] = {
        {"empty text is kept, not the default",
         [](DataStoreInterface& s) { s.SetString("k", ""); },
         [](DataStoreInterface& s) {
             EXPECT_EQ("", s.GetString("k", "default"));
             EXPECT_TRUE(s.Contains("k"));
         }},
        {"an int reads as a long, not as a double or a boolean",
         [](DataStoreInterface& s) { s.SetInt("k", 5); },
         [](DataStoreInterface& s) {
             EXPECT_EQ(5, s.GetInt("k", -1));
             EXPECT_EQ(5, s.GetLong("k", -1));
             EXPECT_EQ(-1.0, s.GetDouble("k", -1.0));
             EXPECT_EQ(-1.0f, s.GetFloat("k", -1.0f));
             // Asked with both defaults, each of which comes back: the int 5 counts neither as
             // true nor as false.
             EXPECT_TRUE(s.GetBoolean("k", true));
             EXPECT_FALSE(s.GetBoolean("k", false));
         }},
        {"a boolean gives the default to GetInt",
         [](DataStoreInterface& s) { s.SetBoolean("k", true); },
         [](DataStoreInterface& s) {
             // The default is 7 because a converted true would read as 1.
             EXPECT_EQ(7, s.GetInt("k", 7));
             EXPECT_EQ(7, s.GetLong("k", 7));
             EXPECT_TRUE(s.GetBoolean("k", false));
         }},
        {"a double is not an int, reads as a float",
         [](DataStoreInterface& s) { s.SetDouble("k", 2.0); },
         [](DataStoreInterface& s) {
             // 2.0 is a whole number, yet the kind it was stored with decides, not whether the
             // value would fit.
             EXPECT_EQ(9, s.GetInt("k", 9));
             EXPECT_EQ(9, s.GetLong("k", 9));
             EXPECT_EQ(2.0f, s.GetFloat("k", 0.0f));
             EXPECT_EQ(2.0, s.GetDouble("k", 0.0));
         }},
        {"a float reads as a double",
         [](DataStoreInterface& s) { s.SetFloat("k", 1.5f); },
         [](DataStoreInterface& s) {
             EXPECT_EQ(1.5, s.GetDouble("k", 0.0));
             EXPECT_EQ(3, s.GetInt("k", 3));
         }},
        {"a long reads through GetInt as its low 32 bits",
         [](DataStoreInterface& s) { s.SetLong("k", (int64_t{1} << 32) + 5); },
         [](DataStoreInterface& s) {
             // The stored value is 4294967301, that is 2^32 + 5; its low 32 bits are 5, so GetInt
             // narrows here instead of giving the default.
             EXPECT_EQ(5, s.GetInt("k", -1));
             EXPECT_EQ((int64_t{1} << 32) + 5, s.GetLong("k", -1));
         }},
        {"a text is no vector and no map",
         [](DataStoreInterface& s) { s.SetString("k", "text"); },
         [](DataStoreInterface& s) {
             EXPECT_TRUE(s.GetVector("k").empty());
             EXPECT_TRUE(s.GetMap("k").empty());
             EXPECT_EQ(0, s.GetInt("k", 0));
         }},
        {"vectors keep order and leave out empty texts",
         [](DataStoreInterface& s) { s.SetVector("k", {"b", "", "a"}); },
         [](DataStoreInterface& s) {
             // "b" stays before "a", which shows that the list is neither sorted nor turned into a
             // set.
             EXPECT_EQ((std::vector<std::string>{"b", "a"}), s.GetVector("k"));
             EXPECT_EQ("d", s.GetString("k", "d"));
         }},
        {"maps leave out empty keys and values",
         [](DataStoreInterface& s) { s.SetMap("k", {{"a", "1"}, {"", "2"}, {"c", ""}}); },
         [](DataStoreInterface& s) {
             EXPECT_EQ((std::map<std::string, std::string>{{"a", "1"}}), s.GetMap("k"));
         }},
        {"absent keys give the defaults",
         [](DataStoreInterface&) {},
         [](DataStoreInterface& s) {
             EXPECT_FALSE(s.Contains("k"));
             EXPECT_EQ("d", s.GetString("k", "d"));
             EXPECT_EQ(4, s.GetInt("k", 4));
             EXPECT_TRUE(s.GetVector("k").empty());
         }},
        {"a setter replaces a value of another kind",
         [](DataStoreInterface& s) {
             s.SetString("k", "text");
             s.SetInt("k", 3);
         },
         [](DataStoreInterface& s) {
             // A key holds one value of one kind: after SetInt the earlier text is gone, so
             // GetString falls back to its default.
             EXPECT_EQ(3, s.GetInt("k", 0));
             EXPECT_EQ("d", s.GetString("k", "d"));
         }},
        {"remove",
         [](DataStoreInterface& s) {
             s.SetInt("k", 1);
             s.Remove("k");
         },
         [](DataStoreInterface& s) { EXPECT_FALSE(s.Contains("k")); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own store name, so nothing is left over from the case before. The
        // counter moves on here, which is why the second look uses round - 1: the first case
        // writes to Table0, round becomes 1, and 1 - 1 names Table0 again.
        const auto store = Store("Table" + std::to_string(round++));
        c.set(*store);
        c.check(*store);
        // And once more through a second store object of the same name.
        c.check(*Store("Table" + std::to_string(round - 1)));
    }
}

TEST_F(NativeDataStoreTest, AnEmptyKeyLogsAndChangesNothing) {
    Testing::ScopedLogCapture log;
    const auto store = Store("S");
    store->SetInt("", 1);
    store->SetString("", "x");
    // The default 2 differs from the 1 offered above, so a value stored under the empty key would
    // show.
    EXPECT_EQ(2, store->GetInt("", 2));
    EXPECT_FALSE(store->Contains(""));
    store->Remove("");
    EXPECT_TRUE(log.Has({"debug", "DataStore", "datastore S - failed to put value (key was empty)"}));
    EXPECT_TRUE(log.Has({"debug", "DataStore", "datastore S - failed to get value (key was empty)"}));
    EXPECT_TRUE(log.Has({"debug", "DataStore", "datastore S - failed to remove key (was empty)"}));
    // The rejected calls must not leave a bare prefix as a key, nor cause a preferences file to be
    // written.
    EXPECT_TRUE(PreferencesDomain::Standard()->Keys().empty());
    EXPECT_FALSE(fs::exists(StandardFile()));
}

// Stores of different names share one domain, so RemoveAll has to pick its keys by prefix. "AB"
// begins with "A", and it survives only if the dot after the store name is part of the match:
// "Quorvane.AB.x" does not begin with "Quorvane.A.".
TEST_F(NativeDataStoreTest, RemoveAllRemovesOnlyItsOwnStoresKeys) {
    Store("A")->SetInt("x", 1);
    Store("AB")->SetInt("x", 2);
    Store("B")->SetInt("x", 3);
    // Written straight into the domain without a store, so it stands for a key that belongs to no
    // store.
    PreferencesDomain::Standard()->Set("Other.x", PlatformValue::Number(int32_t{4}));
    Store("A")->RemoveAll();
    EXPECT_FALSE(Store("A")->Contains("x"));
    EXPECT_EQ(2, Store("AB")->GetInt("x", 0));
    EXPECT_EQ(3, Store("B")->GetInt("x", 0));
    // Keys come in the order they were added; sorted, "Other.x" would be first.
    EXPECT_EQ(
        (std::vector<std::string>{"Quorvane.AB.x", "Quorvane.B.x", "Other.x"}), PreferencesDomain::Standard()->Keys());
}

// A stored key is "Quorvane.", the store name, a dot and the caller's key, whose own dots are
// kept. With an empty store name the second dot goes too, giving "Quorvane.k". Values already on
// disk are found by this form, so changing it would hide them.
TEST_F(NativeDataStoreTest, ValuesLiveUnderTheStoresKeyPrefix) {
    Store("QuorvaneMobile_ConfigState")->SetString("config.appID", "app");
    EXPECT_EQ(PlatformValue::Text("app"),
              PreferencesDomain::Standard()->Get("Quorvane.QuorvaneMobile_ConfigState.config.appID"));
    Store("")->SetInt("k", 1);
    EXPECT_TRUE(PreferencesDomain::Standard()->Contains("Quorvane.k"));
}

TEST_F(NativeDataStoreTest, EveryKindReadsBackExactlyThroughAFreshServiceOverTheSameFolder) {
    // 2^53 + 1, or 9007199254740993, is the first positive whole number a double cannot hold; a
    // file format that passed longs through a double would return a value one lower.
    const int64_t beyondDouble = (int64_t{1} << 53) + 1;
    // The length 5 is given because the text contains a NUL, which would otherwise end it after
    // three bytes. The bytes C3 28 and FF are not valid UTF-8, so they cannot go into JSON as
    // plain text.
    const std::string notUtf8("\xC3\x28\xFF\x00z", 5);
    {
        const auto store = Store("Kinds");
        store->SetLong("long", beyondDouble);
        // JSON has no number for NaN or infinity, so these two need a form of their own in the
        // file.
        store->SetDouble("nan", std::nan(""));
        store->SetDouble("inf", -std::numeric_limits<double>::infinity());
        store->SetString("bytes", notUtf8);
        store->SetFloat("float", 0.1f);
        store->SetInt("int", std::numeric_limits<int32_t>::min());
        store->SetBoolean("bool", false);
        store->SetVector("vector", {"\xC3\xA9", "b"});
        store->SetMap("map", {{"k", "v"}});
    }
    // Nothing holds the domain any more: the next store reads the file again.
    const auto store = Store("Kinds");
    EXPECT_EQ(beyondDouble, store->GetLong("long", 0));
    // NaN is not equal to itself, so it is tested with isnan.
    EXPECT_TRUE(std::isnan(store->GetDouble("nan", 0.0)));
    EXPECT_EQ(-std::numeric_limits<double>::infinity(), store->GetDouble("inf", 0.0));
    EXPECT_EQ(notUtf8, store->GetString("bytes", ""));
    EXPECT_EQ(0.1f, store->GetFloat("float", 0.0f));
    EXPECT_EQ(std::numeric_limits<int32_t>::min(), store->GetInt("int", 0));
    EXPECT_FALSE(store->GetBoolean("bool", true));
    // After the reload the value is still a boolean; had it come back as the number 0, this would
    // read 0 and not the default 3.
    EXPECT_EQ(3, store->GetInt("bool", 3));
    EXPECT_EQ((std::vector<std::string>{"\xC3\xA9", "b"}), store->GetVector("vector"));
    EXPECT_EQ((std::map<std::string, std::string>{{"k", "v"}}), store->GetMap("map"));
}

// A damaged file must cost no data: it reads as empty and stays untouched while stores only read.
// The first write then starts a new file and leaves the damaged bytes in a neighbour with
// ".corrupt-" in its name.
TEST_F(NativeDataStoreTest, ACorruptFileIsLoggedReadAsEmptyAndKeptAside) {
    fs::create_directories(PreferencesDirectory());
    const std::string damaged = "{\"version\": 1, \"root\": {\"d\": [[";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store reads it.
    std::ofstream(StandardFile()) << damaged;
    Testing::ScopedLogCapture log;
    {
        const auto store = Store("S");
        EXPECT_EQ(0, store->GetInt("x", 0));
        EXPECT_TRUE(PreferencesDomain::Standard()->Keys().empty());
        // Reading alone leaves the file as it was.
        EXPECT_EQ(damaged, ReadWhole(StandardFile()));
        bool logged = false;
        for (const auto& line : log.Lines()) {
            // Searches the captured lines for one with this level, tag and path, so other log
            // lines do not upset the test.
            logged |= line.level == "error" && line.tag == "PreferencesDomain" &&
                      line.message.find("'" + StandardFile() + "' is corrupt") != std::string::npos;
        }
        EXPECT_TRUE(logged);
        store->SetInt("x", 1);
    }
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(PreferencesDirectory())) {
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) {
            aside.push_back(entry.path().string());
        }
    }
    // Stops the test here if the count is wrong, since aside[0] is read next.
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ(damaged, ReadWhole(aside[0]));
    EXPECT_EQ(1, Store("S")->GetInt("x", 0));
}

// Neither "a" nor "b" exists beforehand, so the first write has to make both, and the parent must
// be as closed as the folder itself.
TEST_F(NativeDataStoreTest, FilesArePrivateAndSoAreTheFoldersMadeForThem) {
    PlatformSettings::SetPreferencesDirectory(dir_.File("a/b"));
    Store("S")->SetInt("x", 1);
    struct stat info {};
    ASSERT_EQ(0, stat((dir_.File("a/b/") + PreferencesDomain::STANDARD_FILE_NAME).c_str(), &info));
    // The mask drops the file type bits and leaves the permissions: 0600 lets the owner read and
    // write and gives others nothing, and 0700 does the same for folders, with entry added.
    EXPECT_EQ(0600u, info.st_mode & 0777);
    ASSERT_EQ(0, stat(dir_.File("a/b").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
    ASSERT_EQ(0, stat(dir_.File("a").c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 0777);
}

// A store stays with the file chosen when it was made. "before" keeps using the standard file
// after the group is set, so the same store name and key hold two different values side by side.
TEST_F(NativeDataStoreTest, TheAppGroupChoosesTheSuiteOfStoresMadeAfterIt) {
    const auto before = Store("S");
    AppInfo::SetAppGroup("group.example");
    const auto after = Store("S");
    before->SetString("k", "standard");
    after->SetString("k", "group");
    EXPECT_EQ("standard", before->GetString("k", ""));
    EXPECT_EQ("group", after->GetString("k", ""));
    EXPECT_TRUE(fs::exists(PreferencesDirectory() + "/Suite.group.example.json"));
    EXPECT_EQ(PlatformValue::Text("standard"), PreferencesDomain::Standard()->Get("Quorvane.S.k"));

    // A group that cannot name a file in the folder falls back to the standard file.
    for (const std::string& group : std::vector<std::string>{"../x", "", ".", "..", std::string("a\0b", 3)}) {
        SCOPED_TRACE(group);
        // The text "standard" was written to the standard file alone, so reading it back proves
        // the fallback. "../x" would lead out of the folder, and the last name has a NUL in the
        // middle, which would cut a C path short.
        AppInfo::SetAppGroup(group);
        EXPECT_EQ("standard", Store("S")->GetString("k", ""));
    }
    // Both paths lie beside the prefs folder, not in it, so neither group name may have left a
    // file out there; "Suite..json" is what an empty group would give.
    EXPECT_FALSE(fs::exists(dir_.File("x")));
    EXPECT_FALSE(fs::exists(dir_.File("Suite..json")));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

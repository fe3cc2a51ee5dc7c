/*
 * Checks the move of legacy preference keys into prefixed per-store keys, by filling a preferences
 * domain, running Migrate() and comparing what the domain then holds. The presence of WRDK1 is
 * what starts a migration, so a case that expects work has to set that key first. The key
 * constants, the section table and the full legacy and migrated data sets are shared by the cases,
 * and the fixture gives each run a preferences folder of its own. The later cases cover the app
 * group's suite, runs cut short midway and writes made from a second thread.
 */
#include "platform/api/VKTV4Migration.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/localstorage/AppInfo.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "support/ScopedLogCapture.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Entries = std::vector<std::pair<std::string, PlatformValue>>;
using Contents = std::map<std::string, PlatformValue>;

PlatformValue MigrationText(const std::string& text) {
    return PlatformValue::Text(text);
}
PlatformValue B(bool value) {
    return PlatformValue::Boolean(value);
}
PlatformValue I32(int32_t value) {
    return PlatformValue::Number(value);
}
// Takes a 64-bit argument, so a plain literal such as 0 reaches Number as int64_t. Migrated dates
// are expected in this form, while the launch count is expected through I32.
PlatformValue I64(int64_t value) {
    return PlatformValue::Number(value);
}

// Target keys as they stand in the preferences domain.
std::string Key(const std::string& store, const std::string& key) {
    // An empty key gives just the prefix with its closing dot, for example
    // "Quorvane.Acquisition.", which the interrupted-run case uses to pick out one store's
    // targets.
    return "Quorvane." + store + "." + key;
}

// Here the target ends in the same name as its legacy key, and only the
// "Quorvane.AnalyticsDataStorage." prefix tells them apart, so both can be present in one domain
// while a migration is under way.
const std::string kAid = Key("AnalyticsDataStorage", "QUORVANEMOBILE_STOREDDEFAULTS_AID");
// Spelled IGNORE_AID with an underscore, whereas the legacy key ends in IGNOREAID; the two
// spellings must not be unified.
const std::string kIgnoreAid = Key("AnalyticsDataStorage", "QUORVANEMOBILE_STOREDDEFAULTS_IGNORE_AID");
const std::string kAcquisition = Key("Acquisition", "TRQZ_Referrer_ContextData_Json_String");
const std::string kHint = Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PERSISTED_MID_HINT");
const std::string kInstallDate = Key("QuorvaneMobile_Lifecycle", "InstallDate");
const std::string kLastUsed = Key("QuorvaneMobile_Lifecycle", "LastDateUsed");
const std::string kLaunches = Key("QuorvaneMobile_Lifecycle", "Launches");

// What a store holding only the marker ends with: every target but the
// acquisition one at its default.
Contents DefaultTargets(int64_t install_date) {
    // Only the install date varies, because WRDK1 is both the marker and the source of that value.
    // ExpectContents rejects surplus keys, so leaving the acquisition target out of this map also
    // asserts that it is not written.
    return {
        {kAid, MigrationText("")},
        {kIgnoreAid, B(false)},
        {Key("RLMDataStore", "RLMUserId"), MigrationText("")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PERSISTED_MID"), MigrationText("")},
        {kHint, MigrationText("")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PERSISTED_MID_BLOB"), MigrationText("")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_VISITORID_IDS"), MigrationText("")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PUSH_ENABLED"), B(false)},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_VISITOR_ID"), MigrationText("")},
        {kInstallDate, I64(install_date)},
        {Key("QuorvaneMobile_Lifecycle", "LastVersion"), MigrationText("")},
        {kLastUsed, I64(0)},
        {kLaunches, I32(0)},
        {Key("QuorvaneMobile_Lifecycle", "SuccessfulClose"), B(false)},
        {Key("QUORVANEMOBILE_TARGET", "PVQ_ID"), MigrationText("")},
        {Key("QUORVANEMOBILE_TARGET", "THIRD_PARTY_ID"), MigrationText("")},
    };
}

// Legacy keys of each section, in the order the migration takes the sections;
// the marker belongs to the lifecycle section.
struct LegacySection {
    const char* store;
    // Order matters: the interrupted-run case removes keys from the front of this list, so "four
    // keys removed" in the identity section means the first four named there.
    std::vector<const char*> keys;
};
// Built on first use and kept for the whole program, so the returned reference stays valid. The
// interrupted-run cases address sections by their index here (identity is 3, lifecycle is 4), so
// inserting or moving a section changes what those cases simulate.
const std::vector<LegacySection>& LegacySections() {
    static const std::vector<LegacySection> sections = {
        {"Acquisition", {"QLXAcquisitionData"}},
        {"AnalyticsDataStorage",
         {"QUORVANEMOBILE_STOREDDEFAULTS_AID", "QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID",
          "QUORVANEMOBILE_STOREDDEFAULTS_AIDSYNCED", "QLXMobileLastTimestamp", "ANALYTICS_WORKER_CURRENT_ID",
          "ANALYTICS_WORKER_CURRENT_STAMP"}},
        {"RLMDataStore", {"RLMUserId", "RLMUserProfile"}},
        {"visitorIDServiceDataStore",
         {"QLXMOBILE_PERSISTED_MID", "QLXMOBILE_PERSISTED_MID_HINT", "QLXMOBILE_PERSISTED_MID_BLOB",
          "QLXMOBILE_VISITORID_IDS", "QLXMOBILE_KEY_PUSH_ENABLED", "BXQN_Metrovane_StoredDefaults_VisitorID",
          "QLXMOBILE_VISITORID_TTL", "QLXMOBILE_VISITORID_SYNCTIME", "QLXMOBILE_KEY_PUSH_TOKEN"}},
        {"QuorvaneMobile_Lifecycle",
         {"WRDK1", "WRDK2", "WRDK5", "WRDK6", "WRDK7", "TRQZ_LifecycleData", "TRQZ_START",
          "QUORVANEMOBILE_STOREDDEFAULTS_APPID", "QUORVANEMOBILE_STOREDDEFAULTS_OS", "TRQZ_PAUSE", "WRDK3", "WRDK4"}},
        {"QUORVANEMOBILE_TARGET",
         {"QLXMOBILE_TARGET_PVQ_ID", "QLXMOBILE_TARGET_3RD_PARTY_ID", "QLXMOBILE_TARGET_DATA_MIGRATED"}},
    };
    return sections;
}

// Every legacy key holding a value, plus one key of the application's own.
Entries FullLegacyData() {
    // Several values are chosen to need conversion: a dictionary that becomes JSON, a number where
    // the hint is text, dates with fractions, a launch count above 32 bits and "YES" for a
    // boolean.
    Entries entries = {
        {"QLXAcquisitionData", PlatformValue::Dictionary({{MigrationText("a"), MigrationText("1")}, {MigrationText("n"), I32(2)}})},
        {"QUORVANEMOBILE_STOREDDEFAULTS_AID", MigrationText("aid-1")},
        {"QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID", B(true)},
        {"RLMUserId", MigrationText("user-1")},
        {"QLXMOBILE_PERSISTED_MID", MigrationText("mid-1")},
        {"QLXMOBILE_PERSISTED_MID_HINT", I32(9)},
        {"QLXMOBILE_PERSISTED_MID_BLOB", MigrationText("blob-1")},
        {"QLXMOBILE_VISITORID_IDS", MigrationText("ids-1")},
        {"QLXMOBILE_KEY_PUSH_ENABLED", B(true)},
        {"BXQN_Metrovane_StoredDefaults_VisitorID", MigrationText("vid-1")},
        {"WRDK1", PlatformValue::Date(1500000000.75)},
        {"WRDK2", MigrationText("1.2")},
        {"WRDK5", PlatformValue::Date(1600000000.5)},
        {"WRDK6", I64((int64_t{1} << 32) + 5)},
        {"WRDK7", MigrationText("YES")},
        {"QLXMOBILE_TARGET_PVQ_ID", MigrationText("pvq-1")},
        {"QLXMOBILE_TARGET_3RD_PARTY_ID", MigrationText("third-1")},
        {"application.own.key", MigrationText("kept")},
    };
    // The leftovers that are removed without being read.
    for (const LegacySection& section : LegacySections()) {
        // Each key of the section table that has no value yet gets a filler text such as "old
        // WRDK3", so the removal of every listed key can be checked.
        for (const char* key : section.keys) {
            bool present = false;
            for (const auto& entry : entries) {
                present = present || entry.first == key;
            }
            // Fill writes the entries in order and a later one replaces an earlier one, so adding
            // a key twice would overwrite its real value with the filler.
            if (!present) {
                entries.emplace_back(key, MigrationText(std::string("old ") + key));
            }
        }
    }
    return entries;
}

// The expected outcome of migrating FullLegacyData(). The number 9 becomes the text "9",
// 1500000000.75 loses its fraction, 2^32 + 5 launches become 5 and "YES" becomes true. The filler
// keys have no counterpart here, as they vanish without a target, and the application's own key is
// unchanged.
Contents FullMigrated() {
    return {
        {"application.own.key", MigrationText("kept")},
        {kAcquisition, MigrationText("{\"a\":\"1\",\"n\":2}")},
        {kAid, MigrationText("aid-1")},
        {kIgnoreAid, B(true)},
        {Key("RLMDataStore", "RLMUserId"), MigrationText("user-1")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PERSISTED_MID"), MigrationText("mid-1")},
        {kHint, MigrationText("9")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PERSISTED_MID_BLOB"), MigrationText("blob-1")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_VISITORID_IDS"), MigrationText("ids-1")},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_PUSH_ENABLED"), B(true)},
        {Key("visitorIDServiceDataStore", "QUORVANEMOBILE_VISITOR_ID"), MigrationText("vid-1")},
        {kInstallDate, I64(1500000000)},
        {Key("QuorvaneMobile_Lifecycle", "LastVersion"), MigrationText("1.2")},
        {kLastUsed, I64(1600000000)},
        {kLaunches, I32(5)},
        {Key("QuorvaneMobile_Lifecycle", "SuccessfulClose"), B(true)},
        {Key("QUORVANEMOBILE_TARGET", "PVQ_ID"), MigrationText("pvq-1")},
        {Key("QUORVANEMOBILE_TARGET", "THIRD_PARTY_ID"), MigrationText("third-1")},
    };
}

// One opening line, one line for each section in the order of LegacySections(), and one closing
// line. The comparison is exact, so both order and wording count.
const std::vector<std::string> kMigrationLog = {
    "Migrating Quorvane SDK v4 NSUserDefaults for use with Quorvane SDK v5.",
    "Migrating complete for Acquisition data.",
    "Migrating complete for Analytics data.",
    "Migrating complete for Lumarq data.",
    "Migrating complete for Identity (Visitor ID Service) data.",
    "Migrating complete for Lifecycle data.",
    "Migrating complete for Target data.",
    "Full migrating of NSUserDefaults successful.",
};

class VKTV4MigrationTest : public ::testing::Test {
protected:
    // The members are constructed before this body runs, so dir_ can already supply the path.
    VKTV4MigrationTest() { UsePreferencesFolder("prefs"); }
    // The app group is static state that outlives the fixture; left set, it would point the next
    // test's migration at a suite instead of the standard domain.
    ~VKTV4MigrationTest() override { AppInfo::ClearAppGroup(); }

    // Points the preferences directory at a folder of its own, so each case
    // starts from an empty standard domain.
    void UsePreferencesFolder(const std::string& name) {
        // Cleared here as well as in the destructor, since one test may call this several times
        // and each call has to end with the standard domain as the legacy store.
        AppInfo::ClearAppGroup();
        PlatformSettings::SetPreferencesDirectory(dir_.File(name));
    }

    // Writes in list order, so the last value given for a repeated key is the one that stays.
    static void Fill(PreferencesDomain& domain, const Entries& entries) {
        for (const auto& entry : entries) {
            domain.Set(entry.first, entry.second);
        }
    }

    static Contents ContentsOf(const PreferencesDomain& domain) {
        Contents contents;
        // Held in a local so that it outlives the loop; a temporary that Entries() is called on
        // could be gone before the first pass.
        const PlatformValue all = domain.DictionaryRepresentation();
        for (const auto& entry : all.Entries()) {
            contents[entry.first.TextBytes()] = entry.second;
        }
        return contents;
    }

    // Returns only the message texts, having checked level and tag on the way. A wrong level or
    // tag is a non-fatal failure, so the full list is still returned for comparison.
    static std::vector<std::string> Messages(const Testing::ScopedLogCapture& log) {
        std::vector<std::string> messages;
        for (const auto& line : log.Lines()) {
            EXPECT_EQ(line.level, "debug");
            EXPECT_EQ(line.tag, "Configuration");
            messages.push_back(line.message);
        }
        return messages;
    }

    // Members are destroyed in reverse order, so dir_ goes before settings_; the destructor body,
    // which clears the app group, runs before both.
    Testing::ScopedPlatformSettings settings_;
    Testing::TempDir dir_;
};

// Compares in both directions: the first loop finds missing and differing keys, the second finds
// keys nobody expected. The failures are non-fatal and name the key, so one run reports every
// difference.
void ExpectContents(const Contents& actual, const Contents& expected) {
    for (const auto& entry : expected) {
        const auto found = actual.find(entry.first);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing " << entry.first;
        } else {
            EXPECT_EQ(found->second, entry.second)
                << entry.first << ": " << found->second.DebugText() << " instead of " << entry.second.DebugText();
        }
    }
    for (const auto& entry : actual) {
        if (expected.count(entry.first) == 0) {
            ADD_FAILURE() << "unexpected " << entry.first << " = " << entry.second.DebugText();
        }
    }
}

TEST_F(VKTV4MigrationTest, WithoutTheMarkerNothingIsTouchedOrLogged) {
    const auto domain = PreferencesDomain::Standard();
    // Both are legacy keys, and WRDK2 even belongs to the same section as the marker, yet neither
    // may start a migration.
    Fill(*domain, {{"QUORVANEMOBILE_STOREDDEFAULTS_AID", MigrationText("aid")}, {"WRDK2", MigrationText("1.0")}});
    // Starts after the domain is filled, so the capture covers only the migration calls.
    Testing::ScopedLogCapture log;

    EXPECT_FALSE(VKTV4Migration::DefaultsNeedToMigrate());
    VKTV4Migration::Migrate();

    ExpectContents(ContentsOf(*domain), {{"QUORVANEMOBILE_STOREDDEFAULTS_AID", MigrationText("aid")}, {"WRDK2", MigrationText("1.0")}});
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(VKTV4MigrationTest, MarkerAloneWritesEveryDefaultAndLogsEightLines) {
    const auto domain = PreferencesDomain::Standard();
    // The fraction .9 tells truncation from rounding: the install date has to be 1500000000, not
    // 1500000001.
    Fill(*domain, {{"WRDK1", PlatformValue::Date(1500000000.9)}});
    Testing::ScopedLogCapture log;

    EXPECT_TRUE(VKTV4Migration::DefaultsNeedToMigrate());
    VKTV4Migration::Migrate();

    ExpectContents(ContentsOf(*domain), DefaultTargets(1500000000));
    EXPECT_EQ(Messages(log), kMigrationLog);
    // The marker was removed along with the other legacy keys, which is what turns a later call
    // into a no-op.
    EXPECT_FALSE(VKTV4Migration::DefaultsNeedToMigrate());
}

TEST_F(VKTV4MigrationTest, EveryLegacyValueMovesAndEveryLegacyKeyGoes) {
    const auto domain = PreferencesDomain::Standard();
    Fill(*domain, FullLegacyData());

    VKTV4Migration::Migrate();
    ExpectContents(ContentsOf(*domain), FullMigrated());

    // A second run (as after a reset of the bridge) finds nothing to do.
    Testing::ScopedLogCapture log;
    VKTV4Migration::Migrate();
    ExpectContents(ContentsOf(*domain), FullMigrated());
    EXPECT_TRUE(log.Lines().empty());
}

// Runs one migration per table row, each in a fresh folder, and looks at a single target. A legacy
// value of an unsuitable kind has to yield the default, or no target at all for acquisition data,
// and must never leave its legacy key behind.
TEST_F(VKTV4MigrationTest, LegacyValuesReadAsTheirKindAllows) {
    struct Case {
        const char* name;
        const char* legacy_key;
        PlatformValue legacy_value;
        std::string target;
        PlatformValue expected;  // NOTHING: the target is not written
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Examples of the limits: 2^31 has only bit 31 set, which reads as the smallest int32_t; 7.9
    // drops to 7 and -1.5 to -1; 1e30 seconds exceeds int64_t and stops at its maximum; a NaN date
    // gives 0.
    const Case cases[] = {
        // Launch counts keep their low 32 bits.
        {"2^32 + 5 launches", "WRDK6", I64((int64_t{1} << 32) + 5), kLaunches, I32(5)},
        {"2^31 launches", "WRDK6", I64(int64_t{1} << 31), kLaunches, I32(std::numeric_limits<int32_t>::min())},
        {"fractional launches", "WRDK6", PlatformValue::Number(7.9), kLaunches, I32(7)},
        {"launches as text", "WRDK6", MigrationText(" 42abc"), kLaunches, I32(42)},
        {"launches that are no number", "WRDK6", MigrationText("many"), kLaunches, I32(0)},
        // Texts: numbers as their decimal text, other kinds absent.
        {"integer as text", "QUORVANEMOBILE_STOREDDEFAULTS_AID", I64(-12), kAid, MigrationText("-12")},
        {"double as text", "QUORVANEMOBILE_STOREDDEFAULTS_AID", PlatformValue::Number(2.5), kAid, MigrationText("2.5")},
        {"data as text", "QUORVANEMOBILE_STOREDDEFAULTS_AID", PlatformValue::Data({1, 2}), kAid, MigrationText("")},
        {"empty text", "QUORVANEMOBILE_STOREDDEFAULTS_AID", MigrationText(""), kAid, MigrationText("")},
        // Booleans: numbers and the text forms the phone accepted.
        {"text yes", "QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID", MigrationText("yes"), kIgnoreAid, B(true)},
        {"text 0", "QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID", MigrationText("0"), kIgnoreAid, B(false)},
        {"number 2", "QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID", I32(2), kIgnoreAid, B(true)},
        {"date as boolean", "QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID", PlatformValue::Date(5), kIgnoreAid, B(false)},
        // Dates: whole seconds toward zero; anything else is no date.
        {"negative date", "WRDK5", PlatformValue::Date(-1.5), kLastUsed, I64(-1)},
        {"far date", "WRDK5", PlatformValue::Date(1e30), kLastUsed, I64(std::numeric_limits<int64_t>::max())},
        {"not a number of seconds", "WRDK5", PlatformValue::Date(nan), kLastUsed, I64(0)},
        {"date as text", "WRDK5", MigrationText("2020-01-01"), kLastUsed, I64(0)},
        {"marker that is no date", "WRDK1", MigrationText("x"), kInstallDate, I64(0)},
        // Acquisition data: only a dictionary with entries that JSON can hold.
        {"empty dictionary", "QLXAcquisitionData", PlatformValue::Dictionary(), kAcquisition, PlatformValue()},
        {"no dictionary", "QLXAcquisitionData", MigrationText("{}"), kAcquisition, PlatformValue()},
        {"dictionary with a date", "QLXAcquisitionData", PlatformValue::Dictionary({{MigrationText("d"), PlatformValue::Date(1)}}),
         kAcquisition, PlatformValue()},
        {"dictionary", "QLXAcquisitionData", PlatformValue::Dictionary({{MigrationText("k"), MigrationText("v \"q\"")}}), kAcquisition,
         MigrationText("{\"k\":\"v \\\"q\\\"\"}")},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePreferencesFolder("case" + std::to_string(folder++));
        const auto domain = PreferencesDomain::Standard();
        // Migrate() does nothing without the marker, so it is added here unless the row supplies
        // it. The row that sets WRDK1 to "x" shows that the marker's presence counts, not its
        // kind.
        if (std::string(c.legacy_key) != "WRDK1") {
            domain->Set("WRDK1", PlatformValue::Date(0));
        }
        domain->Set(c.legacy_key, c.legacy_value);

        VKTV4Migration::Migrate();

        const PlatformValue target = domain->Get(c.target);
        // For the rows expecting NOTHING this relies on Get() of an absent key comparing equal to
        // a default-constructed PlatformValue.
        EXPECT_EQ(target, c.expected) << target.DebugText();
        // Holds for unusable values too: a dictionary that JSON cannot hold is dropped, not kept
        // for a later attempt.
        EXPECT_FALSE(domain->Contains(c.legacy_key));
        EXPECT_FALSE(domain->Contains("WRDK1"));
    }
}

TEST_F(VKTV4MigrationTest, AppGroupChoosesTheLegacySuite) {
    const auto standard = PreferencesDomain::Standard();
    // Both domains carry a marker but with different dates and versions, so the results show which
    // one was read.
    Fill(*standard, {{"WRDK1", PlatformValue::Date(1)}, {"WRDK2", MigrationText("standard")}});
    AppInfo::SetAppGroup("group.example");
    const auto suite = PreferencesDomain::ForSuite("group.example");
    Fill(*suite, {{"WRDK1", PlatformValue::Date(2)}, {"WRDK2", MigrationText("suite")}});

    VKTV4Migration::Migrate();

    EXPECT_EQ(suite->Get(kInstallDate), I64(2));
    EXPECT_EQ(suite->Get(Key("QuorvaneMobile_Lifecycle", "LastVersion")), MigrationText("suite"));
    EXPECT_FALSE(suite->Contains("WRDK1"));
    // The standard domain must be exactly as filled: its own marker is still there and no target
    // has been written to it.
    ExpectContents(ContentsOf(*standard), {{"WRDK1", PlatformValue::Date(1)}, {"WRDK2", MigrationText("standard")}});

    // A group that names no suite file leaves no legacy store to migrate.
    AppInfo::SetAppGroup("no/suite");
    EXPECT_EQ(VKTV4Migration::GetV4Defaults(), nullptr);
    EXPECT_FALSE(VKTV4Migration::DefaultsNeedToMigrate());
    VKTV4Migration::Migrate();
    // With no suite to open, the migration must not fall back to the standard domain, although
    // that one still holds a marker.
    EXPECT_TRUE(standard->Contains("WRDK1"));
}

// A run stopped anywhere and run again ends as one clean run: the state a
// stopped run leaves is built from the clean result, section by section.
TEST_F(VKTV4MigrationTest, InterruptedRunsEndAsOneCleanRun) {
    UsePreferencesFolder("clean");
    Fill(*PreferencesDomain::Standard(), FullLegacyData());
    VKTV4Migration::Migrate();
    // A copy by value, so it stays the reference after the preferences folder changes for the
    // simulated cuts.
    const Contents clean = ContentsOf(*PreferencesDomain::Standard());
    ExpectContents(clean, FullMigrated());

    struct Case {
        const char* name;
        size_t finished_sections;  // sections whose targets and removals are done
        size_t written_section;    // one more section whose targets are written...
        size_t removed_keys;       // ...and this many of its legacy keys removed
    };
    // One past the last valid index, so it can stand for "no partly done section" without clashing
    // with a real one.
    const size_t none = LegacySections().size();
    // For example {3, 3, 4} finishes sections 0 to 2, writes the identity targets and removes the
    // first four identity keys. The rerun finds no legacy hint then, and must leave the target at
    // "9" instead of resetting it to the empty default.
    const Case cases[] = {
        {"after acquisition", 1, none, 0},
        {"after analytics", 2, none, 0},
        {"inside identity, targets written", 3, 3, 0},
        {"inside identity, four keys removed", 3, 3, 4},
        {"after identity", 4, none, 0},
        {"inside lifecycle, all but the marker removed", 4, 4, 12},
        {"after lifecycle", 5, none, 0},
        {"after target, marker still there", 6, none, 0},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePreferencesFolder("cut" + std::to_string(folder++));
        const auto domain = PreferencesDomain::Standard();
        Fill(*domain, FullLegacyData());
        const auto apply_targets = [&](size_t section) {
            // The prefix ends in a dot, so a store whose name merely begins with this one's would
            // not match.
            const std::string prefix = Key(LegacySections()[section].store, "");
            for (const auto& entry : clean) {
                if (entry.first.compare(0, prefix.size(), prefix) == 0) {
                    domain->Set(entry.first, entry.second);
                }
            }
        };
        const auto remove_keys = [&](size_t section, size_t count) {
            for (const char* key : LegacySections()[section].keys) {
                // The marker stays until the whole run is done.
                if (count > 0 && std::string(key) != "WRDK1") {
                    domain->Remove(key);
                    --count;
                }
            }
        };
        for (size_t section = 0; section < c.finished_sections; ++section) {
            apply_targets(section);
            remove_keys(section, LegacySections()[section].keys.size());
        }
        if (c.written_section != none) {
            apply_targets(c.written_section);
            remove_keys(c.written_section, c.removed_keys);
        }
        // Guards the setup: without the marker Migrate() would return at once and the comparison
        // would say nothing about resuming.
        ASSERT_TRUE(domain->Contains("WRDK1"));

        VKTV4Migration::Migrate();

        ExpectContents(ContentsOf(*domain), clean);
    }
}

// The migration and the data stores share one in-process domain: a write of
// another store while the migration runs is still in the file afterwards.
class VKTV4MigrationThreadsTest : public VKTV4MigrationTest {};

TEST_F(VKTV4MigrationThreadsTest, StoreWritesDuringTheMigrationReachTheFile) {
    const std::string file = PreferencesDomain::Standard()->GetPath();
    // The pointer is a temporary here, so the test body itself keeps no hold on the domain that
    // would get in the way of reading the file afresh later.
    Fill(*PreferencesDomain::Standard(), FullLegacyData());

    std::atomic<bool> migrated{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        // This store is not among the migration's targets, so the keys written here cannot collide
        // with migrated ones.
        const auto store = CreateNativeLocalStorageService()->GetDataStore("QuorvaneMobile_ConfigState");
        // Goes on until the migration is over and a few writes came after it.
        for (int after = 0; after < 3; ++written) {
            store->SetString("key" + std::to_string(written.load()), "value");
            after += migrated ? 1 : 0;
        }
    });
    // Waits for the first finished write, so the store is open and the writer is running before
    // the migration starts.
    while (written.load() == 0) {
        std::this_thread::yield();
    }
    VKTV4Migration::Migrate();
    migrated = true;
    // Joining ends the writer's function and with it the writer's store object, and fixes the
    // final value of written; both are needed before the file is read again.
    writer.join();

    // Nothing holds the domain now: opening the file again reads it from disk.
    const auto reread = PreferencesDomain::ForFile(file);
    // Checks every write, whether made before, during or after the migration, since a migration
    // saving an outdated copy of the domain would lose some of them.
    for (int i = 0; i < written.load(); ++i) {
        EXPECT_EQ(reread->Get(Key("QuorvaneMobile_ConfigState", "key" + std::to_string(i))), MigrationText("value")) << i;
    }
    // The other direction: the writer's saves must not have undone the migrated target or brought
    // the removed marker back.
    EXPECT_EQ(reread->Get(kAid), MigrationText("aid-1"));
    EXPECT_FALSE(reread->Contains("WRDK1"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

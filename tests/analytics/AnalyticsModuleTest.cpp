// The analytics module on a working hub: hits as the server receives them,
// the queue of unprocessed events, and the analytics identifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>

#include <mutex>
#include <string>
#include <vector>

#include "analytics/AnalyticsModuleTestBed.h"
#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/TimeUtils.h"
#include "support/FakeUIService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

namespace AKeys = AnalyticsConstants::EventDataKeys;

// Percent-decoded, this reads "t=00/00/0000 00:00:00 0 0": date and time are all zeros, so whole
// bodies can be compared as strings without depending on the clock.
const std::string kT = "t=00%2F00%2F0000%2000%3A00%3A00%200%200";
// The tests that compare whole bodies call StoreAid() before Start(), so the hits carry this known
// identifier instead of a fetched or locally made one, which the expected text could not foresee.
const std::string kAidVar = std::string("aid=") + AnalyticsModuleTestBed::kStoredAid;

// Reports the application as being in the background, which turns "cp=foreground", the value in
// the other tests' bodies, into "cp=background".
class BackgroundUiService : public FakeUIService {
public:
    AppState GetAppState() const override { return AppState::BACKGROUND; }
};

// Builds the event with which a lifecycle start reaches the module. pause_seconds is the time at
// which the previous session paused; the backdating test passes 2000 and expects its session-info
// hit at 2001. The default 0 serves tests that do not look at the previous session.
std::shared_ptr<Event> LifecycleResponse(const std::map<std::string, std::string>& context_data,
                                         int64_t pause_seconds = 0) {
    auto data = std::make_shared<EventData>();
    data->PutStringMap(AKeys::Lifecycle::LIFECYCLE_CONTEXT_DATA, context_data)
        .PutLong(AKeys::Lifecycle::PREVIOUS_SESSION_PAUSE_TIMESTAMP, pause_seconds);
    return EventBuilder("LifecycleStart", EventType::LIFECYCLE, EventSource::RESPONSE_CONTENT).SetData(data).Build();
}

// Sets every given key to true in one single event, so a test can give the module two commands at
// once, as the clear-with-force-kick test does.
std::shared_ptr<Event> AnalyticsContent(const std::vector<std::string>& keys) {
    auto data = std::make_shared<EventData>();
    for (const auto& key : keys) {
        data->PutBoolean(key, true);
    }
    return EventBuilder("AnalyticsContent", EventType::ANALYTICS, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

// A local identifier: 16 hexadecimal digits, "-", 16 more, the halves' first
// digits in 0-7 and 0-3.
void ExpectLocalAid(const std::string& aid) {
    // 16 + 1 + 16 = 33 characters. This check is fatal because the lines below index positions 16
    // and 17. It leaves this helper only: the calling test goes on, with the failure recorded.
    ASSERT_EQ(aid.size(), 33u) << aid;
    EXPECT_EQ(aid[16], '-');
    EXPECT_TRUE(aid[0] >= '0' && aid[0] <= '7') << aid;
    EXPECT_TRUE(aid[17] >= '0' && aid[17] <= '3') << aid;
    for (size_t i = 0; i < aid.size(); ++i) {
        if (i != 16) {
            // Upper-case digits only: an "a" fails where an "A" passes. The cast is needed because
            // std::isdigit has undefined behavior for a negative char.
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(aid[i])) || (aid[i] >= 'A' && aid[i] <= 'F')) << aid;
        }
    }
}

// --- Bodies ---

TEST(AnalyticsModuleTest, TracksReachTheServerAsExactBodies) {
    AnalyticsModuleTestBed bed;
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    bed.Configure();

    // The dot in a context data key becomes nesting in the body: "product.sku" with the value "A
    // 1" is expected as "product.&sku=A%201&.product". The action itself travels as context data
    // too, under "a.", and again in pev2.
    bed.TrackAction("Buy", {{"product.sku", "A 1"}});
    auto state = std::make_shared<EventData>();
    // A state is sent as pageName and, unlike an action, without the pe and pev2 variables.
    state->PutString(AKeys::Analytics::TRACK_STATE, "Home").PutStringMap(AKeys::Analytics::CONTEXT_DATA,
                                                                         {{"user.level", "gold"}});
    bed.Track(state);
    auto internal = std::make_shared<EventData>();
    // The internal flag changes two names in the hit: the context data key is "internalaction"
    // instead of "action", and pev2 starts with QLXINTERNAL instead of QMACTION.
    internal->PutString(AKeys::Analytics::TRACK_ACTION, "Sync").PutBoolean(AKeys::Analytics::TRACK_INTERNAL, true);
    bed.Track(internal);

    ASSERT_TRUE(bed.WaitForBodies(3));
    // Comparing the whole vector checks the number of hits and their order along with the text,
    // including the order of the variables within each body.
    EXPECT_EQ(bed.PostedBodies(),
              (std::vector<std::string>{
                  "ndh=1&c.&a.&action=Buy&.a&product.&sku=A%201&.product&.c&" + kAidVar +
                      "&ce=UTF-8&cp=foreground&pe=lnk_o&pev2=QMACTION%3ABuy&" + kT,
                  "ndh=1&c.&user.&level=gold&.user&.c&" + kAidVar + "&ce=UTF-8&cp=foreground&pageName=Home&" + kT,
                  "ndh=1&c.&a.&internalaction=Sync&.a&.c&" + kAidVar +
                      "&ce=UTF-8&cp=foreground&pe=lnk_o&pev2=QLXINTERNAL%3ASync&" + kT}));
    // Sent to the hit URL of the configured suites and version.
    EXPECT_EQ(bed.Server().Requests().back().path.rfind("/b/ss/suite1,suite2/0/OIP-1.0.0-1.0.0/s", 0), 0u)
        << bed.Server().Requests().back().path;
}

// An install event in the lifecycle data holds the lifecycle hit back until the acquisition
// response arrives, whose context data is then merged into that same hit. The hit tracked
// meanwhile must not overtake it.
TEST(AnalyticsModuleTest, InstallHitWaitsForReferrerDataAndCarriesIt) {
    AnalyticsModuleTestBed bed;
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    // The response event below has no "appid", so both the AppID and the pageName expected in the
    // first body come from this lifecycle state.
    bed.SetLifecycle({{"appid", "Demo 1.0"}});
    auto config = bed.ConfigData();
    // The test sends the acquisition response itself, so it does not rely on this timeout running
    // out; the timeout only has to outlast the queue check below.
    config->PutLong(AKeys::Configuration::ANALYTICS_REFERRER_TIMEOUT, 30);
    bed.Configure(config);

    // Known lifecycle keys are renamed into the "a." group, "launches" to "Launches" for instance.
    // An unknown one such as "customkey" keeps its name and stays outside that group, as the end
    // of the expected body shows.
    bed.Dispatch(LifecycleResponse({{"installevent", "InstallEvent"}, {"launches", "1"}, {"customkey", "kept"}}));
    // Held for the referrer data: a later hit waits behind it.
    bed.TrackAction("After");
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 2; }));
    EXPECT_TRUE(bed.PostedBodies().empty());

    auto referrer = std::make_shared<EventData>();
    referrer->PutStringMap(AKeys::Acquisition::CONTEXT_DATA, {{"a.referrer.campaign.name", "spring"}});
    bed.Dispatch(EventBuilder("AcquisitionResponse", EventType::ACQUISITION, EventSource::RESPONSE_CONTENT)
                     .SetData(referrer)
                     .Build());

    ASSERT_TRUE(bed.WaitForBodies(2));
    const auto bodies = bed.PostedBodies();
    // Here the context data comes last, after the t variable, while a directly tracked hit has it
    // right after "ndh=1". The referrer key "a.referrer.campaign.name" opens two more levels
    // inside "a.", which must be closed in reverse order.
    EXPECT_EQ(bodies[0], "ndh=1&" + kAidVar +
                             "&ce=UTF-8&cp=foreground&pageName=Demo%201.0&pe=lnk_o&pev2=QLXINTERNAL%3ALifecycle&" + kT +
                             "&c.&a.&AppID=Demo%201.0&InstallEvent=InstallEvent&Launches=1&internalaction=Lifecycle&referrer.&campaign."
                             "&name=spring&.campaign&.referrer&.a&customkey=kept&.c");
    EXPECT_NE(bodies[1].find("action=After"), std::string::npos);
}

// --- Variables ---

TEST(AnalyticsModuleTest, VariablesFollowConfigurationIdentityAndLifecycle) {
    // The two functions edit the configuration and the identity data before they are published.
    // The lists name pieces of text that the resulting body must or must not contain; an empty
    // list checks nothing.
    struct Case {
        const char* name;
        std::function<void(EventData&)> configure;
        std::function<void(EventData&)> identity;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The leading "&" ties a piece of text to the start of a variable, and the trailing one in
    // "&mid=M1&" to the end of its value. The last case shows that the blob and the location hint
    // depend on the mid: identity supplies both, yet without a mid neither is sent.
    const std::vector<Case> cases = {
        {"plain", [](EventData&) {}, [](EventData&) {}, {"&cp=foreground"}, {"&ts=", "&mid=", "privacy"}},
        {"offline",
         [](EventData& c) { c.PutBoolean(AKeys::Configuration::ANALYTICS_OFFLINE_TRACKING, true); },
         [](EventData&) {},
         {"&ts="},
         {}},
        {"org id with mid",
         [](EventData& c) { c.PutString(AKeys::Configuration::KELVORA_ORGID_KEY, "ORG@X"); },
         [](EventData& i) { i.PutString("mid", "M1").PutString("blob", "B2").PutString("locationhint", "9"); },
         {"&mid=M1&", "&rlmb=B2", "&rlmlh=9"},
         {}},
        {"org id, empty mid",
         [](EventData& c) { c.PutString(AKeys::Configuration::KELVORA_ORGID_KEY, "ORG@X"); },
         [](EventData& i) { i.PutString("blob", "B2").PutString("locationhint", "9"); },
         {},
         {"&mid=", "&rlmb=", "&rlmlh="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bed for each case, so that neither stored values nor earlier hits carry over into
        // the next one.
        AnalyticsModuleTestBed bed;
        bed.Start();
        auto identity = std::make_shared<EventData>();
        c.identity(*identity);
        bed.SetIdentity(identity);
        auto config = bed.ConfigData();
        c.configure(*config);
        bed.Configure(config);
        bed.TrackAction("Go");
        // Fatal because the next line reads the first body. A failure here ends the whole test, so
        // the remaining cases do not run.
        ASSERT_TRUE(bed.WaitForBodies(1));
        const std::string body = bed.PostedBodies()[0];
        for (const auto& text : c.present) {
            EXPECT_NE(body.find(text), std::string::npos) << text << " in " << body;
        }
        for (const auto& text : c.absent) {
            EXPECT_EQ(body.find(text), std::string::npos) << text << " in " << body;
        }
    }
}

// A hit tracked while privacy is unknown is stored, not sent, and keeps the mark of the mode it
// was made under: after the opt-in it still says "mode=unknown".
TEST(AnalyticsModuleTest, UnknownPrivacyMarksHitsAndBackgroundSetsTheCustomerPerspective) {
    AnalyticsModuleTestBed bed;
    // Installed before Start(), so that the module runs with the background state from the
    // beginning.
    bed.Services().SetUIService(std::make_shared<BackgroundUiService>());
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optunknown");
    bed.TrackAction("Held");
    // A size of 1 tells a stored hit from a dropped one; the missing body alone would fit both.
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 1; }));
    EXPECT_TRUE(bed.PostedBodies().empty());

    bed.Configure("optedin");
    ASSERT_TRUE(bed.WaitForBodies(1));
    const std::string body = bed.PostedBodies()[0];
    EXPECT_NE(body.find("&privacy.&mode=unknown&.privacy"), std::string::npos) << body;
    EXPECT_NE(body.find("&cp=background"), std::string::npos) << body;
}

// While opted out every track request is dropped with one warning: an
// action of the application's, and the identity module's "Push" request
// (which an opt-out makes when a push identifier was set), each once.
TEST(AnalyticsModuleTest, EachTrackRequestDroppedWhileOptedOutWritesOneWarning) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optedout");
    // Counts the lines instead of looking for one, because a repeated warning is the failure this
    // test is after. The whole message is compared, so the space at its end matters.
    const auto warnings = [&] {
        int count = 0;
        for (const auto& line : bed.Log().Lines()) {
            count += line.level == "warning" &&
                             line.message == "Privacy is opted out, the track request will be dropped. "
                         ? 1
                         : 0;
        }
        return count;
    };

    bed.TrackAction("WhileOut");
    ASSERT_TRUE(WaitFor([&] { return warnings() == 1; }));
    // Answered behind the track request: nothing more comes of it.
    EXPECT_EQ(bed.QueueSize(), 0);
    EXPECT_EQ(warnings(), 1);

    auto push = std::make_shared<EventData>();
    push->PutString(AKeys::Analytics::TRACK_ACTION, "Push")
        .PutStringMap(AKeys::Analytics::CONTEXT_DATA, {{"a.push.optin", "False"}})
        .PutBoolean(AKeys::Analytics::TRACK_INTERNAL, true);
    bed.Dispatch(EventBuilder("AnalyticsForIdentityRequest", EventType::ANALYTICS, EventSource::REQUEST_CONTENT)
                     .SetData(push)
                     .Build());
    // The count goes from 1 to 2 for this event. Had it written two warnings, the count would be 3
    // by the check after the queue size has been asked.
    ASSERT_TRUE(WaitFor([&] { return warnings() == 2; }));
    EXPECT_EQ(bed.QueueSize(), 0);
    EXPECT_EQ(warnings(), 2);
    EXPECT_TRUE(bed.PostedBodies().empty());
}

// The lifecycle state's "osversion" is sent as "a.OSVersion", the very key the caller passes. On
// such a clash the lifecycle value replaces the caller's, so "Mine" must appear nowhere in the
// body.
TEST(AnalyticsModuleTest, LifecycleDefaultsWinOverTheCallersContextData) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentity();
    bed.SetLifecycle({{"osversion", "Linux 6"}});
    bed.Configure();
    bed.TrackAction("Go", {{"a.OSVersion", "Mine"}});
    ASSERT_TRUE(bed.WaitForBodies(1));
    const std::string body = bed.PostedBodies()[0];
    EXPECT_NE(body.find("OSVersion=Linux%206"), std::string::npos) << body;
    EXPECT_EQ(body.find("Mine"), std::string::npos) << body;
}

// One lifecycle response yields three hits: a crash hit and a session-info hit dated back into the
// previous session, then the lifecycle hit. The first is dated one second after the last known hit
// (1000 + 1 = 1001), the second one second after the pause (2000 + 1 = 2001).
TEST(AnalyticsModuleTest, BackdatedCrashAndSessionInfoPrecedeTheLifecycleHit) {
    AnalyticsModuleTestBed bed;
    // Written before Start(), as if an earlier run of the application had left it in the store.
    bed.Store()->SetLong(AnalyticsConstants::DataStoreKeys::MOST_RECENT_HIT_TIMESTAMP_SECONDS, 1000);
    bed.Start();
    bed.SetIdentity();
    auto config = bed.ConfigData();
    // Offline tracking is needed as well as backdating: the test reads the hits' times from the ts
    // variable, which a body without offline tracking does not carry.
    config->PutBoolean(AKeys::Configuration::ANALYTICS_OFFLINE_TRACKING, true)
        .PutBoolean(AKeys::Configuration::ANALYTICS_BACKDATE_PREVIOUS_SESSION, true);
    bed.Configure(config);

    bed.Dispatch(LifecycleResponse({{"crashevent", "CrashEvent"}, {"prevsessionlength", "42"}, {"launches", "3"}},
                                   2000));
    ASSERT_TRUE(bed.WaitForBodies(3));
    // The crash event and the previous session's length move to their own hits. The lifecycle hit
    // must not repeat them, or they would be counted twice, but it keeps the rest, such as the
    // launch count.
    const auto bodies = bed.PostedBodies();
    EXPECT_NE(bodies[0].find("pev2=QLXINTERNAL%3ACrash"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find("&ts=1001"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[0].find("CrashEvent=CrashEvent"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[1].find("pev2=QLXINTERNAL%3ASessionInfo"), std::string::npos) << bodies[1];
    EXPECT_NE(bodies[1].find("&ts=2001"), std::string::npos) << bodies[1];
    EXPECT_NE(bodies[1].find("PrevSessionLength=42"), std::string::npos) << bodies[1];
    EXPECT_NE(bodies[2].find("pev2=QLXINTERNAL%3ALifecycle"), std::string::npos) << bodies[2];
    EXPECT_EQ(bodies[2].find("CrashEvent"), std::string::npos) << bodies[2];
    EXPECT_EQ(bodies[2].find("PrevSessionLength"), std::string::npos) << bodies[2];
    EXPECT_NE(bodies[2].find("Launches=3"), std::string::npos) << bodies[2];
}

// Calls ProcessAnalyticsData() directly and looks at the context data it returns, so no hit has to
// be sent. The time since launch is added only if a session start is known and the time elapsed
// since then lies between zero and the maximum session length.
TEST(AnalyticsModuleTest, TimeSinceLaunchOnlyWithinTheSession) {
    // The bed outlives the module, whose hit database holds the services.
    AnalyticsModuleTestBed bed;
    auto module = std::make_shared<ProbeAnalytics>();
    bed.Start(module);
    const int64_t now = TimeUtils::GetUnixTimeInSeconds();
    struct Case {
        const char* name;
        int64_t start;
        int64_t max_length;
        bool present;
    };
    // Elapsed times by case: the second gives -3600 and is rejected although it is below the
    // maximum; the third gives 500, above its maximum of 100; the last gives about 5, well within
    // 100000. The wide margins keep a slow run from changing a result.
    const std::vector<Case> cases = {
        {"no session start", 0, 1000, false},
        {"start in the future", now + 3600, 100000, false},
        {"longer than the maximum", now - 500, 100, false},
        {"within the session", now - 5, 100000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> context_data;
        // The properties are set and read within one task on the module's side. The lambda writes
        // context_data by reference and the check below reads it at once, so this relies on
        // RunTask() returning only after the task has run.
        module->RunTask([&] {
            module->Properties()->SetLifecycleSessionStartTimestamp(c.start);
            module->Properties()->SetLifecycleMaxSessionLength(c.max_length);
            auto state = std::make_shared<AnalyticsState>(Analytics::StateMap{});
            auto data = std::make_shared<EventData>();
            context_data = module->ProcessAnalyticsData(state, data);
        });
        EXPECT_EQ(context_data.count(AnalyticsConstants::ContextDataKeys::TIME_SINCE_LAUNCH_KEY) > 0, c.present);
    }
}

// --- The hit database file ---

// Starts the module, configured and with identity, and tracks the actions "Hit0" to "Hit4".
void StartAndTrackFiveActions(AnalyticsModuleTestBed& bed) {
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    bed.Configure();
    for (int i = 0; i < 5; ++i) {
        bed.TrackAction("Hit" + std::to_string(i));
    }
}

// The insert of the first hit finds the file damaged: the file is reset and that
// hit is stored in the new one, so every tracked hit arrives.
TEST(AnalyticsModuleTest, EveryHitArrivesAfterADamagedFileIsReset) {
    AnalyticsModuleTestBed bed;
    {
        // These bytes do not begin with the header of an SQLite file, so the file exists but is no
        // database. The temporary stream closes at the end of the statement, so the bytes are
        // written out before the module starts.
        std::ofstream(bed.File("QLXMobileAnalytics.sqlite"), std::ios::binary) << std::string(8192, '\x7f');
    }
    StartAndTrackFiveActions(bed);
    ASSERT_TRUE(bed.WaitForBodies(5));
    const auto bodies = bed.PostedBodies();
    for (int i = 0; i < 5; ++i) {
        // The index ties each hit to its place: the reset must neither lose the first hit nor
        // change the order.
        EXPECT_NE(bodies.at(i).find("action=Hit" + std::to_string(i)), std::string::npos) << bodies.at(i);
    }
    EXPECT_TRUE(bed.Log().Has({"error", "HitDatabase", "Database in unrecoverable state, resetting."}));
}

// A database file that cannot be opened: hits cannot be stored, and the log says
// so once with the file's path and the reason (and the module once more that it
// has no hit database), not for every hit.
TEST(AnalyticsModuleTest, ADatabaseThatCannotBeOpenedIsLoggedOnceWithItsPath) {
    // The returned text has the form "tag: message", the same in which the loop below collects log
    // lines, so the two can be compared directly.
    const struct {
        const char* name;
        // Breaks the bed's cache and returns the line the database service logs.
        std::function<std::string(AnalyticsModuleTestBed&)> break_cache;
    } cases[] = {
        {"a folder in place of the file",
         [](AnalyticsModuleTestBed& bed) {
             std::filesystem::create_directories(bed.File("QLXMobileAnalytics.sqlite"));
             return "DatabaseService: Database file " + bed.File("QLXMobileAnalytics.sqlite") +
                    " is a folder; nothing of this kind is stored until it is removed";
         }},
        // A cache folder that cannot be made, as root too: its parent is a file.
        {"a cache folder under a regular file",
         [](AnalyticsModuleTestBed& bed) {
             std::ofstream(bed.File("file")) << "in the way";
             bed.SetCacheDir(bed.File("file/cache"));
             return "DatabaseService: <QLXMobileAnalytics.sqlite> failed to open: unable to open database file (" +
                    bed.File("file/cache/QLXMobileAnalytics.sqlite") + ": Not a directory)";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsModuleTestBed bed;
        // Must come before StartAndTrackFiveActions(), which starts the module: the cache has to
        // be broken before the first hit opens the database.
        const std::string expected = c.break_cache(bed);
        StartAndTrackFiveActions(bed);
        // Nothing can be stored, so the size is 0 with or without the tracks having run. What
        // counts is that the question is answered behind the five tracks, so they have been
        // processed by then.
        ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 0; }));
        bed.Stop();
        std::vector<std::string> lines;
        size_t debug_repeats = 0;
        for (const auto& line : bed.Log().Lines()) {
            // Without its first letter the word matches both "Database" and "database".
            if (line.message.find("atabase") == std::string::npos) {
                continue;
            }
            // Lines above the debug level are collected whoever wrote them, so an extra one from
            // another component fails the test too. Of the debug lines, only those under the
            // module's own tag count as repeats.
            if (line.level != "debug") {
                lines.push_back(line.tag + ": " + line.message);
            } else if (line.tag == Analytics::LOG_PREFIX) {
                ++debug_repeats;
            }
        }
        // One line from the database service and one from the module. The check is fatal because
        // the next one reads the first line.
        ASSERT_EQ(2u, lines.size()) << ::testing::PrintToString(lines);
        EXPECT_EQ(expected, lines.at(0));
        // Each hit tried the file again; the repeats went to the debug level.
        EXPECT_GE(debug_repeats, 5u);
        EXPECT_TRUE(bed.PostedBodies().empty());
    }
}

// --- The queue of unprocessed events ---

TEST(AnalyticsModuleTest, TracksBeforeConfigurationWaitThenDrainInOrder) {
    // Without a configuration the module cannot process a track, so the event waits instead of
    // being dropped.
    AnalyticsModuleTestBed bed;
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    for (const char* action : {"One", "Two", "Three"}) {
        bed.TrackAction(action);
    }
    // No configuration exists yet, so this count covers events that still wait to be processed,
    // not just hits in the database.
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 3; }));
    EXPECT_TRUE(bed.PostedBodies().empty());

    // The configuration alone sets the waiting events going; no further track is needed to start
    // them.
    bed.Configure();
    ASSERT_TRUE(bed.WaitForBodies(3));
    const auto bodies = bed.PostedBodies();
    EXPECT_NE(bodies[0].find("action=One"), std::string::npos);
    EXPECT_NE(bodies[1].find("action=Two"), std::string::npos);
    EXPECT_NE(bodies[2].find("action=Three"), std::string::npos);
}

// Here the identity module is not there at all, which is logged as an error. The next test has it
// present with its state pending, which is logged at the debug level. In both cases the track
// waits.
TEST(AnalyticsModuleTest, WithoutIdentityStateTracksWaitAndTheErrorNamesIt) {
    AnalyticsModuleTestBed bed;
    bed.Start(nullptr, /*with_identity=*/false);
    bed.Configure();
    bed.TrackAction("Waits");
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 1; }));
    EXPECT_TRUE(bed.Logged("error",
                           "Couldn't retrieve shared state for com.quorvane.module.identity. Please make sure you have "
                           "registered and configured the com.quorvane.module.identity extension properly based on "
                           "the documentation."));
    EXPECT_TRUE(bed.PostedBodies().empty());
}

// Clearing the queue also drops waiting identifier requests, but whoever asked must still get an
// answer, or it would wait forever. The answer is the empty identifier.
TEST(AnalyticsModuleTest, ClearAnswersWaitingIdentifierRequestsWithAnEmptyIdentifier) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentityPending();
    bed.Configure();
    auto answer = bed.AskTrackingIdentifier();
    bed.TrackAction("Dropped");
    // Two requests wait, yet the expected size is 1: the track counts and the identifier request
    // does not. The check after it makes sure that the answer seen later comes from the clearing
    // and not from before.
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 1; }));
    EXPECT_EQ(answer->signal.Count(), 0);

    bed.Api()->ClearQueue();
    ASSERT_TRUE(answer->signal.WaitFor());
    EXPECT_EQ(answer->Get(), "");
    EXPECT_EQ(bed.QueueSize(), 0);
    EXPECT_TRUE(bed.Logged("debug", "Couldn't retrieve shared state for com.quorvane.module.identity, it was pending"));
}

// Both commands arrive in one event, and the clearing wins: the stored hit is removed and nothing
// is posted.
TEST(AnalyticsModuleTest, ClearWithForceKickOnlyClears) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentity();
    // Unknown privacy keeps the hit in the store, so there is something to clear.
    bed.Configure("optunknown");
    bed.TrackAction("Stored");
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 1; }));

    bed.Dispatch(AnalyticsContent({AKeys::Analytics::CLEAR_HITS_QUEUE, AKeys::Analytics::FORCE_KICK_HITS}));
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 0; }));
    // A force kick after it finds nothing to send.
    bed.Api()->SendQueuedHits();
    EXPECT_EQ(bed.QueueSize(), 0);
    EXPECT_TRUE(bed.PostedBodies().empty());
}

// An exception thrown while one event is processed costs that event alone: it is logged with the
// error's code and dropped. Were it left at the head of the queue, it would be tried again and
// hold up the events behind it.
TEST(AnalyticsModuleTest, AnEventWhoseProcessingRaisesDoesNotBlockTheNext) {
    AnalyticsModuleTestBed bed;
    auto module = std::make_shared<ProbeAnalytics>();
    // The hook runs within the processing of a track, so the exception takes the same way as one
    // raised by a failing store.
    module->before_track = [](const std::shared_ptr<const EventData>& data) {
        if (data->OptString(AKeys::Analytics::TRACK_ACTION, "") == "Boom") {
            throw SdkError("database.write_failed", "store failed", QRM_CURRENT_DEBUG_INFO());
        }
    };
    bed.Start(module);
    bed.SetIdentity();
    bed.Configure();
    bed.TrackAction("Boom");
    bed.TrackAction("Next");
    ASSERT_TRUE(bed.WaitForBodies(1));
    // The first body already belongs to "Next", which shows that "Boom" left no hit behind.
    EXPECT_NE(bed.PostedBodies()[0].find("action=Next"), std::string::npos);
    EXPECT_TRUE(bed.Logged("error", "Failed to process analytics event \"AnalyticsTrack\" (database.write_failed); "
                                    "dropping it"));
}

// The module with a record of the tracks and identifier requests it runs, in
// order, and a gate that holds the track of a given action until it opens.
class OrderProbeAnalytics : public ProbeAnalytics {
public:
    // The gate is closed before the hook is set, so the held action cannot slip through. Capturing
    // this is sound because the hook is a member of the same object and lives no longer than it
    // does.
    explicit OrderProbeAnalytics(const std::string& held_action) {
        gate_.Close();
        before_track = [this, held_action](const std::shared_ptr<const EventData>& data) {
            const std::string action = data->OptString(AKeys::Analytics::TRACK_ACTION, "");
            // Recorded before the gate is passed: the test learns from this entry that the module
            // has reached the held action and is now busy with it.
            Note(action);
            if (action == held_action) {
                gate_.Pass();
            }
        };
    }

    // Records the request and hands it on to the base class, so the caller still gets its
    // identifier.
    void HandleAnalyticsIdRequest(const std::shared_ptr<AnalyticsState>& state, const std::string& pair_id,
                                  int32_t event_number) override {
        Note("id");
        ProbeAnalytics::HandleAnalyticsIdRequest(state, pair_id, event_number);
    }

    void OpenGate() { gate_.Open(); }
    // Returns a copy made under the lock, since the test reads the record while the module may
    // still be adding to it.
    std::vector<std::string> Order() {
        std::lock_guard<std::mutex> lock(mutex_);
        return order_;
    }
    void ClearOrder() {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.clear();
    }

private:
    void Note(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(what);
    }

    ServerGate gate_;
    std::mutex mutex_;
    std::vector<std::string> order_;  // guarded by mutex_
};

// Track requests heard while the module is busy with an earlier one share its
// task; a request of another kind heard between them still runs between them,
// and every hit is sent in the order it was tracked.
TEST(AnalyticsModuleTest, ARequestOfAnotherKindRunsBetweenTheTracksHeardAroundIt) {
    AnalyticsModuleTestBed bed;
    auto module = std::make_shared<OrderProbeAnalytics>("First");
    bed.StoreAid();
    bed.Start(module);
    bed.SetIdentity();
    bed.Configure();
    // The boot event makes an identifier request of its own. Waiting for an answer here lets that
    // one finish first; clearing the record afterwards leaves just the requests made below.
    bed.TrackingIdentifier();
    module->ClearOrder();

    bed.TrackAction("First");
    // Once "First" is recorded the module is held at the gate, so the next four requests are
    // certain to be heard while it is busy.
    ASSERT_TRUE(WaitFor([&] { return !module->Order().empty(); }));
    bed.TrackAction("Second");
    bed.TrackAction("Third");
    auto identifier = bed.AskTrackingIdentifier();
    bed.TrackAction("Fourth");
    module->OpenGate();

    EXPECT_TRUE(identifier->signal.WaitFor());
    ASSERT_TRUE(bed.WaitForBodies(4));
    // "Second" and "Third" may share a task, but "Fourth" must not join them, because the
    // identifier request was heard before it.
    EXPECT_EQ(module->Order(), (std::vector<std::string>{"First", "Second", "Third", "id", "Fourth"}));
    const auto bodies = bed.PostedBodies();
    const char* actions[] = {"action=First", "action=Second", "action=Third", "action=Fourth"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NE(bodies[i].find(actions[i]), std::string::npos) << bodies[i];
    }
}

// --- A server whose URL the network refuses ---

// The hits wait stored; the hit URL is named once, however many hits are
// queued and kicked, and the identifier URL, which carries the visitor's mid,
// by its host alone.
TEST(AnalyticsModuleTest, ARefusedServerIsNamedOnceAndItsHitsWait) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    auto identity = std::make_shared<EventData>();
    identity->PutString("mid", "MID-SECRET-7");
    bed.SetIdentity(identity);
    auto config = bed.ConfigData();
    // A host in a private IPv4 range, with a port: the configuration takes it, and the refusal
    // comes when a URL built from it is to be requested.
    config->PutString(AKeys::Configuration::ANALYTICS_SERVER, "10.20.30.40:8443")
        .PutString(AKeys::Configuration::KELVORA_ORGID_KEY, "ORG@X");
    bed.Configure(config);
    for (const char* action : {"First", "Second", "Third"}) {
        bed.TrackAction(action);
    }
    EXPECT_TRUE(WaitFor([&] { return bed.QueueSize() == 3; }));
    // A forced send tries the stored hits again. It must neither drop them, so the size stays 3,
    // nor add another warning to the one already written.
    bed.Api()->SendQueuedHits();
    EXPECT_EQ(3, bed.QueueSize());
    EXPECT_TRUE(bed.PostedBodies().empty());
    EXPECT_TRUE(bed.IdRequests().empty());

    // Starts with the quotation mark that closes the URL, so it can be appended to either of the
    // two expected warnings.
    const std::string refused =
        "\" is refused: the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, "
        "192.168.0.0/16, 169.254.0.0/16)";
    std::vector<std::string> warnings;
    for (const auto& line : bed.Log().Lines()) {
        if (line.level != "warning" && line.level != "error") {
            continue;  // personal data may appear in debug lines only
        }
        EXPECT_EQ(std::string::npos, line.message.find("MID-SECRET-7")) << line.message;
        if (line.message.find(" is refused: ") != std::string::npos) {
            warnings.push_back(line.tag + ": " + line.message);
        }
    }
    // The test does not depend on which URL is refused first. After sorting, "identifier URL"
    // stands before "server URL", as in the expected list; comparing the whole list also shows
    // that neither was repeated.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "com.quorvane.module.analytics: The analytics identifier URL \"https://10.20.30.40:8443" + refused,
                  "com.quorvane.module.analytics: The analytics server URL \"https://10.20.30.40:8443/b/ss/"
                  "suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s" +
                      refused}));
}

// --- The analytics identifier ---

TEST(AnalyticsModuleTest, IdentifierFetchedWithOrgAndMidIsStoredPublishedAndDispatched) {
    // Has the valid length of 33 but starts with "A", while a local identifier starts with 0 to 7,
    // so the two cannot be confused.
    const std::string server_aid = "ABCDEF0123456789-0123456789ABCDEF";
    AnalyticsModuleTestBed bed;
    // Set before Start(), because the module asks for the identifier on its own once configuration
    // and identity are there.
    bed.SetIdReply({200, {}, "{\"id\": \"" + server_aid + "\"}"});
    bed.Start();
    auto identity = std::make_shared<EventData>();
    identity->PutString("mid", "M 1");
    bed.SetIdentity(identity);
    auto config = bed.ConfigData();
    config->PutString(AKeys::Configuration::KELVORA_ORGID_KEY, "ORG@X");
    bed.Configure(config);

    // The boot event asks first; a request from the public interface is paired.
    EXPECT_EQ(bed.TrackingIdentifier(), server_aid);
    const auto requests = bed.IdRequests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // Both values are percent-encoded: "@" becomes %40 and the space in the mid becomes %20.
    EXPECT_EQ(requests[0].target, "/id?kvorgid=ORG%40X&mid=M%201");
    EXPECT_EQ(bed.Store()->GetString(AnalyticsConstants::DataStoreKeys::AID_KEY, ""), server_aid);
    // The default is true, so a flag that was never written fails this check as well as one
    // written as true.
    EXPECT_FALSE(bed.Store()->GetBoolean(AnalyticsConstants::DataStoreKeys::AID_IGNORE_KEY, true));
    auto state = bed.WaitForPublishedState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->OptString("aid", ""), server_aid);
    EXPECT_TRUE(WaitFor([&] { return !bed.Heard("TrackingIdentifierValue").empty(); }));
    EXPECT_EQ(bed.Heard("TrackingIdentifierValue")[0]->GetData()->OptString("aid", ""), server_aid);
}

// Whatever goes wrong with the request, the module makes an identifier itself, and the published
// state, the store and the answer to a caller must all show that same one.
TEST(AnalyticsModuleTest, FailedIdentifierRepliesGiveALocalIdentifier) {
    struct Case {
        const char* name;
        TestHttpsServer::Reply reply;
        bool no_server = false;
    };
    // The first two replies miss the valid length of 33 by one character each way: one lacks the
    // hyphen, the other has an extra character at its end. Both come with status 200, so the
    // content alone has to rule them out.
    const std::vector<Case> cases = {
        {"32 characters", {200, {}, "{\"id\": \"0123456789ABCDEF0123456789ABCDEF\"}"}},
        {"34 characters", {200, {}, "{\"id\": \"0123456789ABCDEF-0123456789ABCDEFX\"}"}},
        {"not found", {404, {}, "{}"}},
        {"no answer", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsModuleTestBed bed;
        bed.SetIdReply(c.reply);
        bed.Start();
        bed.SetIdentity();
        auto config = bed.ConfigData();
        if (c.no_server) {
            // A port nobody listens on: the connection is refused.
            TestHttpsServer closed;
            // Started briefly just to be given a port; the port is read before the server stops.
            closed.Start();
            const std::string host = "127.0.0.1:" + std::to_string(closed.Port());
            closed.Stop();
            config->PutString(AKeys::Configuration::ANALYTICS_SERVER, host);
        }
        bed.Configure(config);
        // The boot event's request completes the state; later requests read the stored identifier.
        auto state = bed.WaitForPublishedState();
        ASSERT_TRUE(state);
        const std::string aid = state->OptString("aid", "");
        ExpectLocalAid(aid);
        EXPECT_EQ(bed.Store()->GetString(AnalyticsConstants::DataStoreKeys::AID_KEY, ""), aid);
        EXPECT_EQ(bed.TrackingIdentifier(), aid);
    }
}

// While privacy is unknown the server must not be asked, so the identifier is made locally. The
// second question returns the same value, which shows that it was kept and not made anew.
TEST(AnalyticsModuleTest, UnknownPrivacyMakesTheIdentifierLocallyWithoutRequest) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optunknown");
    const std::string aid = bed.TrackingIdentifier();
    ExpectLocalAid(aid);
    EXPECT_EQ(bed.TrackingIdentifier(), aid);
    EXPECT_TRUE(bed.IdRequests().empty());
}

// A request that cannot be sent completes the state as a failed reply does.
// With "global.ssl" false the identifier URL is http, which the kit never
// requests: one warning names it by scheme and host (its query carries the
// visitor's mid), in the form of every refused URL.
TEST(AnalyticsModuleTest, IdentifierRequestThatCannotBeSentStillCompletesTheState) {
    struct Case {
        const char* name;
        bool no_network;
        bool visitor_id_service;  // "orvanta.org" set: the URL carries the mid, a failed request gives no identifier
    };
    const Case cases[] = {
        {"no network service", true, false},
        {"global.ssl false", false, false},
        {"global.ssl false, with the visitor-ID service", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsModuleTestBed bed;
        if (c.no_network) {
            // Removed before Start(), so that the module never has a network service to use.
            bed.Services().SetNetworkService(nullptr);
        }
        bed.Start();
        auto identity = std::make_shared<EventData>();
        identity->PutString("mid", "MID-SECRET-7");
        bed.SetIdentity(identity);
        auto config = bed.ConfigData();
        if (!c.no_network) {
            config->PutBoolean(AKeys::Configuration::GLOBAL_SSL, false);
        }
        if (c.visitor_id_service) {
            config->PutString(AKeys::Configuration::KELVORA_ORGID_KEY, "ORG@X");
        }
        bed.Configure(config);
        const std::string aid = bed.TrackingIdentifier();
        if (c.visitor_id_service) {
            // With the visitor-ID service in use no local identifier takes the place of the
            // missing one: the identifier stays empty and the ignore flag is stored. The flag's
            // default here is false, so it must really have been written.
            EXPECT_EQ(aid, "");
            EXPECT_TRUE(bed.Store()->GetBoolean(AnalyticsConstants::DataStoreKeys::AID_IGNORE_KEY, false));
        } else {
            ExpectLocalAid(aid);
        }
        auto state = bed.WaitForPublishedState();
        ASSERT_TRUE(state);
        // The default "-" tells an identifier that is present but empty from one that is missing:
        // in the visitor-ID case the state must hold "aid" with an empty value.
        EXPECT_EQ(state->OptString("aid", "-"), aid);
        EXPECT_TRUE(bed.IdRequests().empty());

        std::vector<std::string> warnings;
        for (const auto& line : bed.Log().Lines()) {
            if (line.level != "warning" && line.level != "error") {
                continue;
            }
            EXPECT_EQ(std::string::npos, line.message.find("MID-SECRET-7")) << line.message;
            // The hub booted before the test bed's configuration was published.
            if (line.message.rfind("Couldn't retrieve shared state for com.quorvane.module.configuration", 0) != 0) {
                warnings.push_back(line.tag + ": " + line.message);
            }
        }
        // The two cases with SSL off expect the same text although the last one's URL carries the
        // mid, because the warning stops after the host.
        const std::vector<std::string> expected =
            c.no_network ? std::vector<std::string>{"com.quorvane.module.analytics: Network services are not available"}
                         : std::vector<std::string>{"com.quorvane.module.analytics: The analytics identifier URL "
                                                    "\"http://" +
                                                    bed.Host() + "\" is refused: the kit sends only https URLs"};
        EXPECT_EQ(warnings, expected);
    }
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks that event types and event sources are interned by name: Get() returns one shared
 * instance per name, ignoring letter case, and that instance keeps the spelling it was first asked
 * for. The tests therefore compare instances by pointer and spellings by GetName(). Since the
 * first spelling wins, tests that check it on new names use names that no other test asks for.
 * Types and sources are looked up independently of each other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(EventTypeTest, BuiltInTypesCarryThePrefixAndTheirSuffix) {
    const std::string prefix = "com.quorvane.eventType.";
    EXPECT_EQ(prefix, EventType::GetQuorvanePrefix());
    const struct {
        std::shared_ptr<EventType> type;
        const char* suffix;
    } cases[] = {
        {EventType::ACQUISITION, "acquisition"},
        {EventType::ANALYTICS, "analytics"},
        {EventType::LUMARQ, "lumarq"},
        {EventType::CAMPAIGN, "campaign"},
        {EventType::CONFIGURATION, "configuration"},
        {EventType::CUSTOM, "custom"},
        {EventType::GENERIC_DATA, "generic.data"},
        {EventType::GENERIC_IDENTITY, "generic.identity"},
        {EventType::GENERIC_LIFECYCLE, "generic.lifecycle"},
        {EventType::GENERIC_PII, "generic.pii"},
        {EventType::GENERIC_TRACK, "generic.track"},
        {EventType::HUB, "hub"},
        {EventType::IDENTITY, "identity"},
        {EventType::LIFECYCLE, "lifecycle"},
        {EventType::LOCATION, "location"},
        {EventType::PII, "pii"},
        {EventType::PLACES, "places"},
        {EventType::RULES_ENGINE, "rulesEngine"},
        {EventType::SIGNAL, "signal"},
        {EventType::SYSTEM, "system"},
        {EventType::TARGET, "target"},
        {EventType::USER_PROFILE, "userProfile"},
        {EventType::WILDCARD, "__wildcard__"},
    };
    // Both directions are checked: the constant carries the full name, and looking that name up
    // gives back the very same instance rather than a second one of equal name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        ASSERT_NE(nullptr, c.type);
        EXPECT_EQ(prefix + c.suffix, c.type->GetName());
        EXPECT_EQ(c.type, EventType::Get(prefix + c.suffix));
    }
}

TEST(EventSourceTest, BuiltInSourcesCarryThePrefixAndTheirSuffix) {
    const std::string prefix = "com.quorvane.eventSource.";
    EXPECT_EQ(prefix, EventSource::GetQuorvanePrefix());
    const struct {
        std::shared_ptr<EventSource> source;
        const char* suffix;
    } cases[] = {
        {EventSource::NONE, "none"},
        {EventSource::BOOTED, "booted"},
        {EventSource::OS, "os"},
        {EventSource::REQUEST_CONTENT, "requestContent"},
        {EventSource::REQUEST_IDENTITY, "requestIdentity"},
        {EventSource::REQUEST_PROFILE, "requestProfile"},
        {EventSource::REQUEST_RESET, "requestReset"},
        {EventSource::RESPONSE_CONTENT, "responseContent"},
        {EventSource::RESPONSE_IDENTITY, "responseIdentity"},
        {EventSource::RESPONSE_PROFILE, "responseProfile"},
        {EventSource::SHARED_STATE, "sharedState"},
        {EventSource::WILDCARD, "__wildcard__"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix);
        ASSERT_NE(nullptr, c.source);
        EXPECT_EQ(prefix + c.suffix, c.source->GetName());
        EXPECT_EQ(c.source, EventSource::Get(prefix + c.suffix));
    }
}

TEST(EventTypeTest, LookUpIgnoresLetterCaseAndKeepsTheFirstSpelling) {
    // The built-in instance exists before this lookup, so an all-capitals request finds it and
    // does not change its spelling.
    EXPECT_EQ(EventType::HUB, EventType::Get("COM.QUORVANE.EVENTTYPE.HUB"));
    EXPECT_EQ("com.quorvane.eventType.hub", EventType::HUB->GetName());
    EXPECT_EQ(EventType::RULES_ENGINE, EventType::Get("com.quorvane.eventtype.rulesengine"));
    EXPECT_EQ("com.quorvane.eventType.rulesEngine",
              EventType::Get("COM.quorvane.EVENTtype.RULESengine")->GetName());

    // The first request for this name creates the type and fixes its spelling; the later one only
    // finds it.
    auto first = EventType::Get("EventTypeTest.MyExtension.Type");
    auto later = EventType::Get("eventtypetest.myextension.TYPE");
    EXPECT_EQ(first, later);
    EXPECT_EQ("EventTypeTest.MyExtension.Type", later->GetName());
    EXPECT_NE(first, EventType::Get("EventTypeTest.MyExtension.Other"));
}

TEST(EventSourceTest, LookUpIgnoresLetterCaseAndKeepsTheFirstSpelling) {
    EXPECT_EQ(EventSource::REQUEST_CONTENT, EventSource::Get("COM.QUORVANE.EVENTSOURCE.REQUESTCONTENT"));
    EXPECT_EQ("com.quorvane.eventSource.requestContent", EventSource::REQUEST_CONTENT->GetName());
    auto first = EventSource::Get("EventSourceTest.Mine");
    EXPECT_EQ(first, EventSource::Get("EVENTSOURCETEST.MINE"));
    EXPECT_EQ("EventSourceTest.Mine", first->GetName());
}

TEST(EventTypeTest, TypesAndSourcesAreSeparateFamilies) {
    // The same text names one type and one source, two unrelated instances.
    auto type = EventType::Get("EventTypeTest.Shared");
    // Had the two families shared one table, this second lookup would have come back with the
    // capitals of the first; each keeps its own first spelling instead.
    auto source = EventSource::Get("eventtypetest.shared");
    EXPECT_EQ("EventTypeTest.Shared", type->GetName());
    EXPECT_EQ("eventtypetest.shared", source->GetName());
}

TEST(EventTypeTest, AnyTextIsAName) {
    // The explicit length 13 keeps the bytes after the embedded zero: 8 letters, the zero byte and
    // 4 more letters. Without it the string would end at "embedded". The hex escape \xfe stops
    // before the U because U is not a hex digit.
    const std::string names[] = {
        "",
        "with space and \"quotes\"",
        "Ünïcödé.TYPE",
        std::string("bad\xff\xfeUTF8.Type"),  // not valid UTF-8
        std::string("embedded\0zero", 13),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        std::shared_ptr<EventType> type;
        ASSERT_NO_THROW(type = EventType::Get(name));
        ASSERT_NE(nullptr, type);
        EXPECT_EQ(name, type->GetName());
        EXPECT_EQ(type, EventType::Get(name));
        std::shared_ptr<EventSource> source;
        ASSERT_NO_THROW(source = EventSource::Get(name));
        EXPECT_EQ(name, source->GetName());
    }
}

TEST(EventTypeTest, TextThatIsNotUtf8IsMatchedWithAsciiCaseFolding) {
    auto first = EventType::Get(std::string("EventTypeTest.Bad\xff.Name"));
    // The letters differ in case but the byte ff is the same in both names, and only ASCII letters
    // are folded, so the two meet in one type.
    EXPECT_EQ(first, EventType::Get(std::string("eventtypetest.BAD\xff.name")));
    EXPECT_EQ(std::string("EventTypeTest.Bad\xff.Name"), first->GetName());
}

// Formatting goes through the shared pointers and prints names, not addresses; a tab inside a name
// is escaped and appears as a backslash and a t.
TEST(EventTypeTest, FormatterWritesTheQuotedName) {
    EXPECT_EQ("type \"com.quorvane.eventType.hub\" source \"com.quorvane.eventSource.sharedState\"",
              StringUtils::FormatString("type %s source %s", EventType::HUB, EventSource::SHARED_STATE));
    EXPECT_EQ("\"EventTypeTest.tab\\there\"",
              StringUtils::ToString(EventType::Get("EventTypeTest.tab\there")));
}

TEST(EventTypeThreadsTest, ManyThreadsInterningOneNewNameGetOneInstance) {
    constexpr int kThreads = 16;
    std::vector<std::shared_ptr<EventType>> types(kThreads);
    std::vector<std::shared_ptr<EventSource>> sources(kThreads);
    // All 16 threads wait until the last one has started, so that the first lookups of the new
    // name compete.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            // Each thread spells the name differently; all must meet in one instance.
            const std::string name = (i % 2 == 0) ? "EventTypeThreadsTest.Race" : "EVENTTYPETHREADSTEST.RACE";
            // Each thread fills only its own slot of a vector sized beforehand, so the writes need
            // no lock, and the joins come before the reads.
            types[i] = EventType::Get(name);
            sources[i] = EventSource::Get(name);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Only identity is compared: which spelling the shared instance keeps depends on the thread
    // that got there first, so the name cannot be predicted.
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(types[0], types[i]);
        EXPECT_EQ(sources[0], sources[i]);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

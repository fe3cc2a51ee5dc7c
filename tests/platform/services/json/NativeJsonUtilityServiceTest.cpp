/*
 * Exercises the service that makes JSON objects and arrays from text, maps and variants, streams
 * one top-level array element by element under a memory budget, and renders an object as a map of
 * strings. In the streaming tests a source callback supplies the text in pieces, a handler
 * receives each element, and the returned object and the remaining charge are checked afterwards.
 * The plain parse serves as the reference for the errors a streamed reading raises. The closing
 * test shares one service between threads, so the service has to cope with simultaneous calls.
 */
#include "platform/services/json/NativeJsonUtilityService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

class NativeJsonUtilityServiceTest : public ::testing::Test {
protected:
    // The test framework constructs the fixture anew for each test, so no test sees a service used
    // by another.
    std::shared_ptr<JsonUtilityServiceInterface> service_ = CreateNativeJsonUtilityService();
};

TEST_F(NativeJsonUtilityServiceTest, EmptyContainersAreIndependent) {
    const auto first = service_->CreateEmptyJsonObject();
    const auto second = service_->CreateEmptyJsonObject();
    EXPECT_EQ(0u, first->Length());
    // If the service handed out one shared empty object, this put would show up in the second one.
    first->PutInt("a", 1);
    EXPECT_EQ(0u, second->Length());

    const auto array = service_->CreateEmptyJsonArray();
    const auto other = service_->CreateEmptyJsonArray();
    EXPECT_EQ(0u, array->Length());
    array->PutInt(1);
    EXPECT_EQ(0u, other->Length());
    // The Puts need an owning shared pointer; every container made here has one.
    EXPECT_EQ(first, first->PutInt("b", 2));
    EXPECT_EQ(array, array->PutInt(2));
}

TEST_F(NativeJsonUtilityServiceTest, CreateFromTextRaisesTheParseError) {
    // The argument is spelled out as a string because CreateJsonObject also accepts maps.
    const SdkError error = ThrownSdkError([&] { service_->CreateJsonObject(std::string()); });
    EXPECT_EQ("json.serialization_error", error.GetCode());
    // A find result of 0 means that the message starts with this text. The two spaces before
    // "error" are the places around the empty input.
    EXPECT_EQ(0u, error.GetMessage().find("Failed to create json object for string:  error: "));
    EXPECT_EQ("json.serialization_error", ThrownSdkError([&] { service_->CreateJsonArray("{}"); }).GetCode());
    EXPECT_EQ(2, service_->CreateJsonArray("[1, 2]")->GetInt(1));
    EXPECT_EQ("v", service_->CreateJsonObject(R"({"k": "v"})")->GetString("k"));
}

// Supplies `text` `piece` bytes at a time.
JsonUtilityServiceInterface::TextSource PiecesOf(const std::string& text, size_t piece) {
    // The offset is held by shared pointer so that copies of the returned callable continue from
    // the same position and do not start again. It also lets the lambda advance the offset
    // although its own captures are constant.
    auto offset = std::make_shared<size_t>(0);
    return [text, piece, offset](char* buffer, size_t size) {
        // The smallest of three limits wins: the piece size, the room in the buffer and the text
        // left. A text of 12 bytes with pieces of 5 and a large buffer comes as 5, 5, 2 and then
        // 0, and that 0 is the only sign of the end a reader gets.
        const size_t count = std::min({piece, size, text.size() - *offset});
        std::copy_n(text.data() + *offset, count, buffer);
        *offset += count;
        return count;
    };
}

// For tests that look only at the returned object, the errors or the charges. A handler receives
// the index, then either the object or the error for that element, then the bytes charged for it.
const JsonUtilityServiceInterface::ArrayElementHandler kIgnoreElements =
    [](uint32_t, const Expected<std::shared_ptr<JsonObject>>&, int64_t) {};

TEST_F(NativeJsonUtilityServiceTest, AStreamedArrayHandsOverEachElementAndBuildsNothingElse) {
    // What the handler saw of each element: its index and the element's text,
    // or the error GetJsonObject raises for it.
    struct Case {
        const char* label;
        std::string json;
        std::vector<std::string> seen;
        std::string kept;  // the object's text afterwards (nulls are not written)
        std::vector<std::string> keys;
    };
    // In the returned object each streamed element and each other member is replaced by a null,
    // and ToString leaves nulls out. So in the first case the text shows just an empty rules
    // array, while the key v is still listed. An array of the same name deeper down is not
    // streamed.
    const Case cases[] = {
        {"objects in order",
         R"({"v": 1, "rules": [{"a": 1}, {"b": [2]}]})",
         {"0 {\n  \"a\": 1\n}", "1 {\n  \"b\": [\n    2\n  ]\n}"},
         "{\n  \"rules\": []\n}",
         {"rules", "v"}},
        {"elements that are no objects",
         R"({"rules": [5, [1, {"a": 2}], null, {}, "x"]})",
         {"0 json.value_not_object_type index: 0", "1 json.value_not_object_type index: 1",
          "2 json.value_not_object_type index: 2", "3 {}", "4 json.value_not_object_type index: 4"},
         "{\n  \"rules\": []\n}",
         {"rules"}},
        {"a repeated key: each array from 0, the last kept",
         R"({"rules": [{"a": 1}], "rules": []})",
         {"0 {\n  \"a\": 1\n}"},
         "{\n  \"rules\": []\n}",
         {"rules"}},
        {"only the top level",
         R"({"x": {"rules": [{"a": 1}]}, "y": [{"rules": [1]}]})",
         {},
         "{}",
         {"x", "y"}},
        {"the key on no array", R"({"rules": {"a": 1}})", {}, "{}", {"rules"}},
    };
    for (const Case& c : cases) {
        // One byte at a time splits every longer token between reads, 5 splits at shifting places,
        // and 4096 is more than any of these texts. The result must not depend on where the pieces
        // end.
        for (const size_t piece : {size_t{1}, size_t{5}, size_t{4096}}) {
            SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(piece) + " bytes at a time");
            std::vector<std::string> seen;
            // Each reading gets a fresh budget of 1 MiB, far more than these small texts need, so
            // the budget plays no part here.
            MemoryBudget budget(int64_t{1} << 20);
            const auto object = service_->CreateJsonObjectStreamingArray(
                PiecesOf(c.json, piece), "rules",
                [&](uint32_t index, const Expected<std::shared_ptr<JsonObject>>& element, int64_t) {
                    // Index and outcome go into one string, so that comparing the lists checks
                    // order, numbering and content together. An element that is no object shows up
                    // as "1 json.value_not_object_type index: 1", and the reading goes on after
                    // it.
                    seen.push_back(std::to_string(index) + " " +
                                   (element.HasValue()
                                        ? element.ConstValue()->ToString()
                                        : element.Error().GetCode() + " " + element.Error().GetMessage()));
                },
                budget);
            EXPECT_EQ(c.seen, seen);
            EXPECT_EQ(c.kept, object->ToString());
            std::vector<std::string> keys;
            object->Keys(keys);
            EXPECT_EQ(c.keys, keys);
            for (const std::string& key : keys) {
                // Only a streamed array keeps its type. When rules holds an object, as in the last
                // case, it is a null like every other member.
                if (key != "rules" || object->GetType(key) != JsonType::ARRAY) {
                    EXPECT_EQ(JsonType::NULL_OR_UNKNOWN, object->GetType(key)) << key;
                }
            }
        }
    }

    MemoryBudget budget(int64_t{1} << 20);
    // The nulls left in the array keep its length: two elements went by, so two remain, whether or
    // not they were objects.
    const auto kept = service_->CreateJsonObjectStreamingArray(PiecesOf(R"({"rules": [{}, 1]})", 64), "rules",
                                                               kIgnoreElements, budget);
    EXPECT_EQ(2u, kept->GetJsonArray("rules")->Length());
    EXPECT_EQ(JsonType::NULL_OR_UNKNOWN, kept->GetJsonArray("rules")->GetType(1));
}

TEST_F(NativeJsonUtilityServiceTest, AStreamedArrayFailsAsTheWholeObjectWould) {
    // The run of 300 spaces before the faulty bracket is spread over many reads of 7 bytes, and
    // the message must still come out the same as for the text in one piece.
    const std::string long_text = R"({"rules": [)" + std::string(300, ' ') + "{]}";
    // The texts cover input that is cut short, a wrong top level, empty input and invalid UTF-8.
    // 9007199254740993 is 2 to the power 53 plus 1, beyond the limit for integers. It appears once
    // in a streamed element and once in a member that is never built, which shows that skipped
    // values are checked too.
    for (const std::string& json :
         {std::string(R"({"rules": [{}, {)"), std::string("[1]"), std::string(),
          std::string(R"({"rules": [{"a": 9007199254740993}]})"),
          std::string(R"({"other": [9007199254740993]})"), std::string("{\"x\": \"\xff\"}"), long_text}) {
        SCOPED_TRACE(json);
        MemoryBudget budget(int64_t{1} << 20);
        // The plain parse of the same text supplies the expected code and message, so a change of
        // wording there does not need a change here.
        const SdkError whole = ThrownSdkError([&] { service_->CreateJsonObject(json); });
        const SdkError streamed = ThrownSdkError([&] {
            service_->CreateJsonObjectStreamingArray(PiecesOf(json, 7), "rules", kIgnoreElements, budget);
        });
        EXPECT_EQ(whole.GetCode(), streamed.GetCode());
        EXPECT_EQ(whole.GetMessage(), streamed.GetMessage());
    }
    // An error the handler or the source raises ends the reading.
    MemoryBudget budget(int64_t{1} << 20);
    // The handler raises on its second call of three. The counter ending at 2 shows that the last
    // element was not handed over.
    int calls = 0;
    const SdkError raised = ThrownSdkError([&] {
        service_->CreateJsonObjectStreamingArray(
            PiecesOf(R"({"rules": [{}, {}, {}]})", 3), "rules",
            [&](uint32_t, const Expected<std::shared_ptr<JsonObject>>&, int64_t) {
                if (++calls == 2) {
                    QRM_THROW("general.unsupported", "stop");
                }
            },
            budget);
    });
    EXPECT_EQ("stop", raised.GetMessage());
    EXPECT_EQ(2, calls);
    // The source's own error must come out as it is, not turned into a JSON error. Its return type
    // is written out because the body has no return statement to deduce it from.
    const SdkError unread = ThrownSdkError([&] {
        service_->CreateJsonObjectStreamingArray(
            [](char*, size_t) -> size_t { QRM_THROW("filesystem", "unreadable"); }, "rules", kIgnoreElements,
            budget);
    });
    EXPECT_EQ("unreadable", unread.GetMessage());
}

TEST_F(NativeJsonUtilityServiceTest, WhatAStreamedReadingBuildsIsChargedWhileItIsHeld) {
    // Builds "v0" to "v9999" separated by commas, without brackets, so the same run of values can
    // be placed in several arrays below.
    std::string values;
    for (int i = 0; i < 10000; ++i) {
        values += (i == 0 ? "\"v" : ",\"v") + std::to_string(i) + "\"";
    }
    // Neither the other member's 10,000 values nor the elements that are no
    // objects are built; each object element is charged while the handler has
    // it, then released.
    const std::string json = R"({"other": [)" + values + R"(], "rules": [{"a": "x", "b": [1, 2, 3]}, [)" +
                             values + R"(], {"c": {"d": "a text longer than fifteen bytes"}}]})";
    MemoryBudget budget(int64_t{1} << 20);
    std::vector<int64_t> charged;
    std::vector<int64_t> least;
    service_->CreateJsonObjectStreamingArray(
        PiecesOf(json, 4096), "rules",
        [&](uint32_t, const Expected<std::shared_ptr<JsonObject>>& element, int64_t bytes) {
            charged.push_back(bytes);
            // The element's bytes must already be charged when the handler runs, not afterwards.
            EXPECT_GE(budget.Used(), bytes);
            // The lower bound is the budget's own measure of the entries the element holds. An
            // element that came as an error holds nothing and counts as 0.
            least.push_back(
                element.HasValue()
                    ? MemoryBudget::VariantMapBytes(
                          dynamic_cast<const NativeJsonObject&>(*element.ConstValue()).GetEntries())
                    : 0);
        },
        budget);
    ASSERT_EQ(3u, charged.size());
    for (size_t i = 0; i < charged.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(charged[i], least[i]);
        // The charge may be up to twice the measure, but no more. For the second element the
        // measure is 0, so the two bounds together force its charge to be exactly 0.
        EXPECT_LE(charged[i], 2 * least[i]);
    }
    // What stays charged is the object returned: three members and three nulls.
    EXPECT_LT(budget.Used(), 1024);
    // 20,000 strings went by, half in other and half in the second element. A peak below 4096
    // bytes shows that they were never held.
    EXPECT_LT(budget.Peak(), 4096);

    // Past the budget the reading stops, and only what the object returned
    // holds stays charged.
    MemoryBudget small(2000);
    const SdkError error = ThrownSdkError([&] {
        service_->CreateJsonObjectStreamingArray(
            PiecesOf(R"({"rules": [{}, {"v": [)" + values + "]}]})", 4096), "rules", kIgnoreElements, small);
    });
    EXPECT_EQ(JsonUtilityServiceInterface::OVER_BUDGET, error.GetCode());
    EXPECT_EQ("JSON text needs more memory than the budget: past the budget of 2000 bytes",
              error.GetMessage());
    // Exceeded stays set after the charges are given back: Used is far below the limit again by
    // now, so it cannot tell a caller that the reading was stopped.
    EXPECT_TRUE(small.Exceeded());
    EXPECT_LT(small.Used(), 512);
}

// The parser keeps the raw text of the token it reads (from the start of the
// last string or number on) and the text it reads a string or number into,
// and copies the raw text into its error message: what that holds for the
// longest token is charged, 9 bytes a byte, before the parser reads it.
TEST_F(NativeJsonUtilityServiceTest, TheParsersTextOfItsLongestTokenIsChargedBeforeItIsRead) {
    constexpr size_t kLength = 20000;
    std::string escapes;
    while (escapes.size() < kLength) {
        // Each escape takes six characters of text and stands for a single letter, so the raw
        // token is much longer than the string it becomes. The loop stops at 20,004 characters,
        // the first multiple of six that is not below kLength.
        escapes += "\\u0041";
    }
    std::string nulls = "null";
    // The literals contain no string or number, so by the rule above the raw text is not started
    // afresh and grows over the whole run, although each literal is only four characters long.
    while (nulls.size() < kLength) {
        nulls += ",null";
    }
    struct Case {
        const char* label;
        std::string json;
        const char* error_code;  // past the budget, "" for none
    };
    // With enough budget the first two still fail, since 1 followed by 20,000 zeros is too large
    // for a double and x is no JSON value. The other two load, so their code is empty.
    const Case cases[] = {
        {"a number that overflows", R"({"rules": [1)" + std::string(kLength, '0') + "]}",
         "json.serialization_error"},
        {"white space before garbage", R"({"rules": [)" + std::string(kLength, ' ') + "x]}",
         "json.serialization_error"},
        {"a string of escapes", R"({"other": ")" + escapes + R"(", "rules": []})", ""},
        {"literals after the last string", R"({"rules": [], "other": [)" + nulls + "]}", ""},
    };
    // The code of the error the reading raises; "" for none.
    const auto error_code = [&](const std::string& json, MemoryBudget& budget) -> std::string {
        // Success and both kinds of failure become one string, which lets the loop compare every
        // case in the same way.
        try {
            service_->CreateJsonObjectStreamingArray(PiecesOf(json, 4096), "rules", kIgnoreElements, budget);
        } catch (const SdkError& error) {
            return error.GetCode();
        }
        return "";
    };
    // 9 times 20,000 makes 180,000 bytes. A budget of just that is too small because the object
    // returned needs room as well; the 4096 bytes added below are enough for it.
    const int64_t held = 9 * static_cast<int64_t>(kLength);
    for (const Case& c : cases) {
        for (const bool enough : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (enough ? ", budget enough" : ", budget short"));
            // What the object returned holds, beside the token.
            MemoryBudget budget(enough ? held + 4096 : held);
            // With the short budget even the malformed texts must give OVER_BUDGET and not the
            // parse error, which shows that the charge is made before the parser reaches the
            // fault.
            EXPECT_EQ(enough ? c.error_code : JsonUtilityServiceInterface::OVER_BUDGET, error_code(c.json, budget));
            EXPECT_EQ(!enough, budget.Exceeded());
            if (enough) {
                // The peak proves that the token was really charged, which a reading that merely
                // succeeded would not show.
                EXPECT_GE(budget.Peak(), held);
            }
        }
    }
    // However long the text, short tokens cost only what reading them builds.
    std::string zeros = "[0";
    // About 400,000 characters, but each number is a single digit. A charge based on the length of
    // the text would break the budget of 4096 bytes below at once.
    while (zeros.size() < 20 * kLength) {
        zeros += ",0";
    }
    MemoryBudget budget(4096);
    EXPECT_EQ("", error_code(R"({"other": )" + zeros + R"(], "rules": []})", budget));
    EXPECT_FALSE(budget.Exceeded());
}

TEST_F(NativeJsonUtilityServiceTest, StringMapValuesStayStrings) {
    // The texts are not interpreted: "42" remains a string, GetInt refuses it, and an empty value
    // is kept as an entry.
    const auto object = service_->CreateJsonObject(std::map<std::string, std::string>{{"n", "42"}, {"e", ""}});
    EXPECT_EQ(JsonType::STRING, object->GetType("n"));
    EXPECT_EQ("42", object->GetString("n"));
    const SdkError error = ThrownSdkError([&] { object->GetInt("n"); });
    EXPECT_EQ("json.value_not_numeric_type", error.GetCode());
    EXPECT_EQ("key: n", error.GetMessage());
    EXPECT_EQ("", object->GetString("e"));
}

TEST_F(NativeJsonUtilityServiceTest, VariantContainersAreCopiedAndTheirValuesShared) {
    std::map<std::string, std::shared_ptr<Variant>> map{{"a", Variant::FromInteger(1)}};
    const auto object = service_->CreateJsonObject(map);
    // The service took its own copy of the map, so an entry added later does not appear in the
    // object.
    map["b"] = Variant::FromInteger(2);
    EXPECT_EQ(1u, object->Length());
    const auto& entries = dynamic_cast<const NativeJsonObject&>(*object).GetEntries();
    // Comparing the addresses shows that the copy goes one level deep: both maps point to the same
    // variant.
    EXPECT_EQ(map.at("a").get(), entries.at("a").get());

    std::vector<std::shared_ptr<Variant>> vector{Variant::FromString("x")};
    const auto array = service_->CreateJsonArray(vector);
    vector.push_back(Variant::FromString("y"));
    EXPECT_EQ(1u, array->Length());
    EXPECT_EQ("x", array->GetString(0));
}

TEST_F(NativeJsonUtilityServiceTest, MapFromJsonObjectRendersEveryValueAsText) {
    const auto object = service_->CreateJsonObject(std::map<std::string, std::shared_ptr<Variant>>{
        {"true", Variant::FromBoolean(true)},
        {"false", Variant::FromBoolean(false)},
        {"int", Variant::FromInteger(7)},
        {"negative", Variant::FromInteger(-7)},
        {"long", Variant::FromLong(-9007199254740991LL)},
        {"double", Variant::FromDouble(7)},
        {"fraction", Variant::FromDouble(1.5)},
        {"rounded", Variant::FromDouble(0.0000009)},
        {"small", Variant::FromDouble(-0.25)},
        {"large", Variant::FromDouble(1e20)},
        {"null", Variant::FromNull()},
        {"string", Variant::FromString("text")},
        {"object", Variant::FromVariantMap({})},
        {"nested", Variant::FromVariantMap({{"k", Variant::FromString("v")}})},
        {"array", Variant::FromVariantVector({Variant::FromInteger(1), Variant::FromNull()})},
        {"none", nullptr},
    });
    // Booleans become 1 and 0. Doubles get six decimals and no exponent, so 7 gives 7.000000 and
    // 0.0000009 rounds up to 0.000001. Containers use the indented JSON text, which drops the null
    // from the array. A null variant gives an empty text, whereas the entry none, a null pointer,
    // gets no key at all.
    const std::map<std::string, std::string> expected{
        {"true", "1"},
        {"false", "0"},
        {"int", "7"},
        {"negative", "-7"},
        {"long", "-9007199254740991"},
        {"double", "7.000000"},
        {"fraction", "1.500000"},
        {"rounded", "0.000001"},
        {"small", "-0.250000"},
        {"large", "100000000000000000000.000000"},
        {"null", ""},
        {"string", "text"},
        {"object", "{}"},
        {"nested", "{\n  \"k\": \"v\"\n}"},
        {"array", "[\n  1\n]"},
    };
    EXPECT_EQ(expected, service_->MapFromJsonObject(object));
    // A null object is not an error here; it gives an empty map.
    EXPECT_TRUE(service_->MapFromJsonObject(nullptr).empty());
}

// A decimal comma in the global locale must not reach the texts.
class CommaDecimalPoint : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
};

TEST_F(NativeJsonUtilityServiceTest, MapFromJsonObjectIgnoresTheLocale) {
    // The locale takes ownership of the facet, so nothing deletes it here. The object is also
    // parsed while the comma is in force, so reading 1.5 must not depend on the locale any more
    // than writing it.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimalPoint));
    const auto object = service_->CreateJsonObject(R"({"d": 1.5, "nested": [2.5]})");
    const auto texts = service_->MapFromJsonObject(object);
    // The global locale belongs to the whole process, so it is put back before the checks and
    // before other tests run.
    std::locale::global(saved);
    EXPECT_EQ("1.500000", texts.at("d"));
    EXPECT_EQ("[\n  2.5\n]", texts.at("nested"));
}

TEST_F(NativeJsonUtilityServiceTest, MapFromJsonObjectLetsAWriterFailureOut) {
    const auto object = service_->CreateJsonObject(std::map<std::string, std::shared_ptr<Variant>>{
        {"a", Variant::FromString("ok")},
        {"b", Variant::FromVariantVector({Variant::FromDouble(std::nan(""))})},
    });
    // The entry a could be rendered, but no partial map is returned. The message has the array's
    // prefix because each container value is written on its own, unlike an array written as part
    // of its object's text.
    const SdkError error = ThrownSdkError([&] { service_->MapFromJsonObject(object); });
    EXPECT_EQ("json.serialization_error", error.GetCode());
    EXPECT_EQ("Failed to convert JSON array into a string:number nan has no JSON form", error.GetMessage());
}

TEST(NativeJsonUtilityServiceThreadsTest, OneServiceServesManyThreadsAtOnce) {
    const auto service = CreateNativeJsonUtilityService();
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing t. The rest is
        // captured by reference, which holds because all threads are joined before the function
        // ends.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const auto object = service->CreateJsonObject(R"({"n": 1, "list": [true, "x"], "o": {"k": 2}})");
                // Each thread writes its own number, so data mixed up between threads would come
                // out as a wrong value for t.
                object->PutInt("t", t);
                const auto data = service->JsonObjectToEventData(object);
                const auto texts = service->MapFromJsonObject(service->CreateJsonObject(object->ToString()));
                double n = 0;
                // The order matters: the value is read only after HasValue has confirmed it, and n
                // is compared only after GetDouble has filled it. Failures are counted in an
                // atomic and reported once by the main thread.
                if (!data.HasValue() || !data.ConstValue()->GetDouble("t", n) || n != t ||
                    texts.at("t") != std::to_string(t)) {
                    ++failures;
                }
            }
        });
    }
    // Every thread has to be joined before the vector goes away, since destroying a joinable
    // thread ends the process. It also makes the count below final: 8 threads with 200 rounds
    // each, 1600 in all.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

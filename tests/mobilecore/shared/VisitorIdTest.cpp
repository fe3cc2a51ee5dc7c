/*
 * Checks a visitor ID and its Variant form: what the constructor cleans or refuses, what equality
 * looks at, how state numbers become states and texts, and how the serializer writes and reads the
 * four-key map. The malformed inputs are mostly the good map with one key replaced or erased, so a
 * failed read can be put down to that key. Failure comes in two ways: a variant of the wrong shape
 * gives an error inside the returned result, while an id type that cleans to nothing throws
 * SdkError, even out of Deserialize.
 */
#include "mobilecore/shared/VisitorId.h"

#include <gtest/gtest.h>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

// Also the expected output of the serializing test, so a value changed here must be changed in the
// VisitorId built there.
VariantMap GoodMap() {
    return {
            {"id_origin", Variant::FromString("d_cid_ic")},
            {"id_type", Variant::FromString("abc")},
            {"id", Variant::FromString("1234")},
            {"authentication_state", Variant::FromInteger(1)},
    };
}

// GoodMap returns a fresh map on each call, so a replacement made here does not reach another
// case.
std::shared_ptr<Variant> MapWith(const std::string& key, const std::shared_ptr<Variant>& value) {
    auto map = GoodMap();
    map[key] = value;
    return Variant::FromVariantMap(map);
}

// Erasing a key that is not there does nothing: a misspelled key would leave the map well-formed,
// and the case that expects an error would fail.
std::shared_ptr<Variant> MapWithout(const std::string& key) {
    auto map = GoodMap();
    map.erase(key);
    return Variant::FromVariantMap(map);
}

// In "a..b." the run of dots becomes one and the last dot goes, giving "a.b"; the blank in "user
// id" and both UTF-8 bytes of "é" are dropped.
TEST(VisitorIdTest, ConstructorCleansTheTypeOnly) {
    const struct {
        std::string type;
        std::string cleaned;
    } cases[] = {
            {"a..b.", "a.b"},
            {"user id", "userid"},
            {"caf\xC3\xA9", "caf"},
            {"DSID_20915", "DSID_20915"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("type: " + c.type);
        // The origin and id hold blanks and "&" so that cleaning them by mistake would show.
        const auto visitorId = std::make_shared<VisitorId>(
                " origin ", c.type, "id &1", VisitorIdAuthenticationState::LOGGED_OUT);
        EXPECT_EQ(visitorId->id_type, c.cleaned);
        EXPECT_EQ(visitorId->id_origin, " origin ");
        EXPECT_EQ(visitorId->id, "id &1");
        EXPECT_EQ(visitorId->authentication_state, VisitorIdAuthenticationState::LOGGED_OUT);
    }
}

TEST(VisitorIdTest, TypeThatCleansToNothingThrows) {
    for (const std::string type : {"", "$%", "...", "\xC3\xA9"}) {
        SCOPED_TRACE("type: " + type);
        try {
            VisitorId("origin", type, "id", VisitorIdAuthenticationState::UNKNOWN);
            // Reached only when the constructor returns; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no error raised";
        } catch (const SdkError& error) {
            EXPECT_EQ(error.GetCode(), "std.logic_error.invalid_argument");
            EXPECT_EQ(error.GetMessage(), "Failed to initialize VisitorId object, id type is empty");
            // The thrown error records where it was raised, unlike the errors returned for
            // malformed maps, which have no file and line -1.
            EXPECT_FALSE(error.GetDebugInfo().file.empty());
            EXPECT_GT(error.GetDebugInfo().line_number, 0);
        }
    }
}

// The first two differ in origin, id and state and are still equal; "ABC" against "abc" shows that
// case counts. An empty pointer gives false.
TEST(VisitorIdTest, EqualsComparesTheTypeOnly) {
    const auto abc = std::make_shared<VisitorId>("o1", "abc", "1", VisitorIdAuthenticationState::UNKNOWN);
    const auto otherAbc =
            std::make_shared<VisitorId>("o2", "abc", "2", VisitorIdAuthenticationState::AUTHENTICATED);
    const auto upper = std::make_shared<VisitorId>("o1", "ABC", "1", VisitorIdAuthenticationState::UNKNOWN);

    EXPECT_TRUE(abc->Equals(otherAbc));
    EXPECT_TRUE(otherAbc->Equals(abc));
    EXPECT_FALSE(abc->Equals(upper));
    EXPECT_FALSE(abc->Equals(std::shared_ptr<VisitorId>()));
}

// Numbers outside 0 to 2, here 3 and -1, convert to UNKNOWN, and a state that keeps such a number
// by a cast still reads "unknown".
TEST(VisitorIdTest, AuthenticationStateNumbersAndTexts) {
    const struct {
        int32_t number;
        VisitorIdAuthenticationState state;
        std::string text;
    } cases[] = {
            {0, VisitorIdAuthenticationState::UNKNOWN, "unknown"},
            {1, VisitorIdAuthenticationState::AUTHENTICATED, "authenticated"},
            {2, VisitorIdAuthenticationState::LOGGED_OUT, "logged_out"},
            {3, VisitorIdAuthenticationState::UNKNOWN, "unknown"},
            {-1, VisitorIdAuthenticationState::UNKNOWN, "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("number " + std::to_string(c.number));
        EXPECT_EQ(IntegerToVisitorIdAuthenticationState(c.number), c.state);
        // The text of a number kept unchanged, as a deserialized 7 would be.
        const auto kept = static_cast<VisitorIdAuthenticationState>(c.number);
        EXPECT_EQ(AuthenticationStateToString(kept), c.text);
        // The generic ToString puts the text in double quotes, so state 1 gives "authenticated"
        // with the quotes as part of the string.
        EXPECT_EQ(StringUtils::ToString(kept), "\"" + c.text + "\"");
    }
}

TEST(VisitorIdTest, SerializeWritesTheFourFields) {
    const VisitorId visitorId("d_cid_ic", "abc", "1234", VisitorIdAuthenticationState::AUTHENTICATED);
    const auto variant = VisitorIdSerializer().Serialize(visitorId);
    ASSERT_NE(variant, nullptr);
    EXPECT_TRUE(IsEqual(variant, Variant::FromVariantMap(GoodMap())));
}

// The states 7 and -5 come back as they were, so reading must not go through
// IntegerToVisitorIdAuthenticationState, which would turn them into UNKNOWN.
TEST(VisitorIdTest, DeserializeRoundTripsAndKeepsUnknownStates) {
    for (const int32_t number : {0, 1, 2, 7, -5}) {
        SCOPED_TRACE("state " + std::to_string(number));
        const VisitorId original("origin", "type.x", "value",
                                 static_cast<VisitorIdAuthenticationState>(number));
        VisitorIdSerializer serializer;
        const auto result = serializer.Deserialize(*serializer.Serialize(original));
        ASSERT_TRUE(result.HasValue());
        const auto& visitorId = result.ConstValue();
        // HasValue alone does not prove there is an object, since a null variant also reads as a
        // value, an empty pointer.
        ASSERT_NE(visitorId, nullptr);
        EXPECT_EQ(visitorId->id_origin, "origin");
        EXPECT_EQ(visitorId->id_type, "type.x");
        EXPECT_EQ(visitorId->id, "value");
        EXPECT_EQ(static_cast<int32_t>(visitorId->authentication_state), number);

        // Writes the object that was read once more, to show that the odd number also survives a
        // second trip as an integer.
        int32_t written = 0;
        VariantMap map;
        ASSERT_TRUE(serializer.Serialize(*visitorId)->GetVariantMap(map));
        ASSERT_TRUE(map.at("authentication_state")->GetInteger(written));
        EXPECT_EQ(written, number);
    }
}

TEST(VisitorIdTest, DeserializeOfNullGivesAnEmptyPointer) {
    const auto result = VisitorIdSerializer().Deserialize(*Variant::FromNull());
    ASSERT_TRUE(result.HasValue());
    EXPECT_EQ(result.ConstValue(), nullptr);
}

// Types are not converted: an integer 5 is no id and the text "1" is no state. A missing key gives
// the same code and message as a wrong type.
TEST(VisitorIdTest, DeserializeRejectsMalformedMaps) {
    const struct {
        const char* name;
        std::shared_ptr<Variant> variant;
    } cases[] = {
            {"not a map", Variant::FromString("abc")},
            {"no authentication_state", MapWithout("authentication_state")},
            {"no id_origin", MapWithout("id_origin")},
            {"integer id", MapWith("id", Variant::FromInteger(5))},
            {"null id_type", MapWith("id_type", Variant::FromNull())},
            {"string authentication_state", MapWith("authentication_state", Variant::FromString("1"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = VisitorIdSerializer().Deserialize(*c.variant);
        ASSERT_TRUE(result.HasError());
        EXPECT_EQ(result.Error().GetCode(), "variant.not_type");
        EXPECT_EQ(result.Error().GetMessage(), "type error");
        EXPECT_TRUE(result.Error().GetDebugInfo().file.empty());
        EXPECT_EQ(result.Error().GetDebugInfo().line_number, -1);
    }
}

// The map has every key with the right type, so the error comes from the constructor's check and
// leaves Deserialize as an exception, not as a result.
TEST(VisitorIdTest, DeserializeOfATypeThatCleansToNothingThrows) {
    const auto variant = MapWith("id_type", Variant::FromString("$%"));
    try {
        VisitorIdSerializer().Deserialize(*variant);
        ADD_FAILURE() << "no error raised";
    } catch (const SdkError& error) {
        EXPECT_EQ(error.GetCode(), "std.logic_error.invalid_argument");
        EXPECT_EQ(error.GetMessage(), "Failed to initialize VisitorId object, id type is empty");
    }
}

TEST(VisitorIdTest, TypedVectorsUseTheVisitorIdSerializer) {
    const std::vector<std::shared_ptr<VisitorId>> list{
            std::make_shared<VisitorId>("o1", "t1", "1", VisitorIdAuthenticationState::AUTHENTICATED),
            std::make_shared<VisitorId>("o2", "t2", "2", VisitorIdAuthenticationState::LOGGED_OUT),
    };
    const auto variant = Variant::FromTypedVector(list);
    const auto result = variant->GetTypedVector<VisitorId>();
    ASSERT_TRUE(result.HasValue());
    const auto& read = result.ConstValue();
    // Must stop the test on a mismatch, because the loop below indexes both lists by the size of
    // the one read.
    ASSERT_EQ(read.size(), 2u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        EXPECT_EQ(read[i]->id_origin, list[i]->id_origin);
        EXPECT_EQ(read[i]->id_type, list[i]->id_type);
        EXPECT_EQ(read[i]->id, list[i]->id);
        EXPECT_EQ(read[i]->authentication_state, list[i]->authentication_state);
    }

    // A malformed element fails the whole list with its own error.
    const auto bad = Variant::FromVariantVector({Variant::FromVariantMap(GoodMap()), Variant::FromInteger(1)});
    const auto badResult = bad->GetTypedVector<VisitorId>();
    ASSERT_TRUE(badResult.HasError());
    EXPECT_EQ(badResult.Error().GetCode(), "variant.not_type");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// Fuzz target of the JSON reader and writer: any text read as an object and as
// an array. Text that reads must be written, and what is written must read
// back and be written again as the very same text. The typed getters, the
// flattening into texts and the event-data conversions run over every value
// read, and the excerpt that error messages quote must stay a prefix.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/services/json/JsonText.h"
#include "platform/services/json/NativeJsonUtilityService.h"

using namespace QuorvaneRarodezirMobile;
using Fuzz::Shown;

namespace {

// Reads every entry through each typed getter; errors are the point of some
// of them, so only their kind is checked: an SdkError, nothing else.
void ReadEveryEntry(const JsonObject& object) {
    std::vector<std::string> keys;
    object.Keys(keys);
    FUZZ_CHECK(keys.size() == object.Length(), "keys " << keys.size() << " length " << object.Length());
    for (const std::string& key : keys) {
        try {
            object.GetType(key);
            object.OptInt(key, 0);
            object.OptLong(key, 0);
            object.OptDouble(key, 0.0);
            object.OptString(key, "");
            object.OptBoolean(key, false);
            object.OptJsonObject(key);
            object.OptJsonArray(key);
            object.GetDouble(key);
        } catch (const SdkError&) {
        }
    }
}

void ReadEveryElement(const JsonArray& array) {
    for (uint32_t i = 0; i < array.Length(); ++i) {
        try {
            array.GetType(i);
            array.OptInt(i, 0);
            array.OptLong(i, 0);
            array.OptString(i, "");
            array.OptJsonObject(i);
            array.OptJsonArray(i);
            array.GetString(i);
        } catch (const SdkError&) {
        }
    }
}

// Written text reads back and writes again unchanged.
template <class Container, class Read>
void CheckWrittenTwice(const Container& first, const Read& read) {
    std::string written;
    try {
        written = first->ToString();
    } catch (const SdkError&) {
        return;  // a number that is not finite, text that is not UTF-8
    }
    std::string again;
    try {
        again = read(written)->ToString();
    } catch (const SdkError& error) {
        FUZZ_CHECK(false, "written text " << Shown(written) << " does not read back: " << error.GetCode() << " "
                                           << error.GetMessage());
    }
    FUZZ_CHECK(written == again, "written " << Shown(written) << " then " << Shown(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto service = CreateNativeJsonUtilityService();

    std::shared_ptr<JsonObject> object;
    try {
        object = service->CreateJsonObject(text);
    } catch (const SdkError&) {
    }
    if (object) {
        ReadEveryEntry(*object);
        CheckWrittenTwice(object, [&](const std::string& written) { return service->CreateJsonObject(written); });
        try {
            service->MapFromJsonObject(object);
        } catch (const SdkError&) {
        }
        auto event_data = service->JsonObjectToEventData(object);
        if (event_data.HasValue()) {
            const auto back = service->EventDataToJsonObject(event_data.Value());
            FUZZ_CHECK(back.HasValue(), "event data of " << Shown(text) << " does not convert back");
        }
    }

    std::shared_ptr<JsonArray> array;
    try {
        array = service->CreateJsonArray(text);
    } catch (const SdkError&) {
    }
    if (array) {
        ReadEveryElement(*array);
        CheckWrittenTwice(array, [&](const std::string& written) { return service->CreateJsonArray(written); });
    }

    // The excerpt is the whole text when it fits, else a prefix that is cut
    // short only to keep a UTF-8 sequence whole, followed by "...".
    const size_t cut = size == 0 ? 0 : data[0] % 64;
    const std::string excerpt = JsonText::Excerpt(text, cut);
    if (text.size() <= cut) {
        FUZZ_CHECK(excerpt == text, "excerpt " << Shown(excerpt) << " of " << Shown(text) << " at " << cut);
    } else {
        const std::string kept = excerpt.size() >= 3 ? excerpt.substr(0, excerpt.size() - 3) : std::string();
        FUZZ_CHECK(excerpt.size() >= 3 && excerpt.compare(excerpt.size() - 3, 3, "...") == 0 && kept.size() <= cut &&
                       cut - kept.size() < 4 && text.compare(0, kept.size(), kept) == 0,
                   "excerpt " << Shown(excerpt) << " of " << Shown(text) << " at " << cut);
    }
    return 0;
}

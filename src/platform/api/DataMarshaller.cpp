/*
 * Copies selected launch values into a dictionary under new keys. MarshalLaunchInfo walks a fixed
 * key table, looks up each key in the given value and lets IsEmpty, which decodes UTF-8 text,
 * decide whether there is anything to keep. Results gather in launch_data_, so repeated calls add
 * to the same dictionary.
 */
#include "platform/api/DataMarshaller.h"

#include <cstdint>
#include <string>

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace DataMarshallerDetail {

constexpr const char* kMarshallerLogTag = "DataMarshaller";

struct LaunchKey {
    const char* application_key;
    const char* launch_data_key;
};

constexpr LaunchKey kLaunchKeys[] = {
    {"qlx_deeplink", "deeplink"},
    {"qlx_m_id", "pushmessageid"},
    {"qlx_m_l_id", "notificationid"},
};

bool IsWhiteSpaceOrLineBreak(uint32_t code_point) {
    switch (code_point) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            // Both ends are included. 0x200B, the zero width space, lies just outside, so text
            // holding it is not blank.
            return code_point >= 0x2000 && code_point <= 0x200A;
    }
}

// Whether every character of the UTF-8 text is white space or a line break;
// a byte that starts no well-formed character counts as text.
bool IsBlank(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte's high bits give the sequence length: 0xE3 >> 4 is 0xE, so three bytes. A
        // stray continuation byte such as 0x80 fits no pattern and gives 0.
        size_t length = lead < 0x80           ? 1
                        : (lead >> 5) == 0x6  ? 2
                        : (lead >> 4) == 0xE  ? 3
                        : (lead >> 3) == 0x1E ? 4
                                              : 0;
        // Must precede the inner loop, which would otherwise read past the end of a text cut off
        // inside a character.
        if (length == 0 || at + length > text.size()) {
            return false;
        }
        // The mask strips the length bits from the lead byte. For E3 80 80 it is 0x0F, leaving 3;
        // two shifts by six bits then give 0x3000, which is white space.
        uint32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code_point = (code_point << 6) | (next & 0x3F);
        }
        if (!IsWhiteSpaceOrLineBreak(code_point)) {
            return false;
        }
        at += length;
    }
    // Empty text never enters the loop and so counts as blank.
    return true;
}

}  // namespace DataMarshallerDetail

DataMarshaller::DataMarshaller() : launch_data_(PlatformValue::Dictionary()) {}

bool DataMarshaller::IsEmpty(const PlatformValue& value) {
    if (value.IsNothing()) {
        return true;
    }
    return value.IsText() && DataMarshallerDetail::IsBlank(value.TextBytes());
}

DataMarshaller& DataMarshaller::MarshalLaunchInfo(const PlatformValue& info) {
    for (const auto& key : DataMarshallerDetail::kLaunchKeys) {
        const PlatformValue* value = info.Find(key.application_key);
        if (value == nullptr || IsEmpty(*value)) {
            continue;
        }
        // Tested after IsEmpty, so a value that is nothing is skipped without a log line. The log
        // names the key but not the value.
        if (!value->IsText()) {
            Log::Debug(DataMarshallerDetail::kMarshallerLogTag, "Launch value under %s is not text, left out",
                       key.application_key);
            continue;
        }
        launch_data_.Set(PlatformValue::Text(key.launch_data_key), *value);
    }
    return *this;
}

}  // namespace QuorvaneRarodezirMobile

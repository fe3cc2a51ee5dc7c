#include "mobilecore/util/UrlEncoder.h"

#include <array>

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The bytes left unchanged, and each byte's encoded form, built once.
struct EncodingTables {
    std::array<bool, 256> unchanged{};
    std::array<std::string, 256> encoded;

    EncodingTables() {
        static const char kHex[] = "0123456789ABCDEF";
        for (int byte = 0; byte < 256; ++byte) {
            const unsigned char c = static_cast<unsigned char>(byte);
            unchanged[byte] = IsUnreserved(c);
            encoded[byte] = unchanged[byte] ? std::string(1, static_cast<char>(c))
                                            : std::string{'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        }
    }
};

const EncodingTables& Tables() {
    static const NoDestructor<EncodingTables> tables;
    return *tables;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UrlEncoder::Encode(const std::string& text) {
    const EncodingTables& tables = Tables();
    size_t first = 0;
    while (first < text.size() && tables.unchanged[static_cast<unsigned char>(text[first])]) {
        ++first;
    }
    if (first == text.size()) {
        return text;
    }
    std::string result;
    result.reserve(text.size() * 3);
    AppendEncoded(text, result);
    return result;
}

size_t UrlEncoder::EncodedSize(const std::string& text) {
    const EncodingTables& tables = Tables();
    size_t size = 0;
    for (const char c : text) {
        size += tables.encoded[static_cast<unsigned char>(c)].size();
    }
    return size;
}

void UrlEncoder::AppendEncoded(const std::string& text, std::string& out) {
    const EncodingTables& tables = Tables();
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (tables.unchanged[byte]) {
            out.push_back(c);
        } else {
            out.append(tables.encoded[byte]);
        }
    }
}

std::string UrlEncoder::Decode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            result.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 3;
        } else {
            result.push_back(text[i]);
            ++i;
        }
    }
    return result;
}

}  // namespace QuorvaneRarodezirMobile

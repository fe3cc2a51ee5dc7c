#include "mobilecore/util/ContextData.h"

#include <algorithm>
#include <string_view>

#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/UrlEncoder.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& WRAPPER_OPEN = *new std::string("&c.");
const std::string& WRAPPER_CLOSE = *new std::string("&.c");

// Whether CleanKey would return the key as it is: not empty, allowed bytes
// only, no dot at either end and no two dots in a row.
bool IsCleanKey(const std::string& key) {
    if (key.empty() || key.front() == '.' || key.back() == '.') {
        return false;
    }
    char previous = '\0';
    for (const char c : key) {
        if (CONTEXTDATA_CHARACTER_MASK[static_cast<unsigned char>(c)] == 0 || (c == '.' && previous == '.')) {
            return false;
        }
        previous = c;
    }
    return true;
}

// Appends the text form of one level; depth counts the levels already open.
void AppendLevel(std::string& out, const std::map<std::string, ContextData>& level,
                 std::size_t depth) {
    if (depth >= ContextData::MAX_DEPTH) {
        return;
    }
    for (const auto& entry : level) {
        const std::string& segment = entry.first;
        const ContextData& node = entry.second;
        if (!node.value.empty()) {
            out += '&';
            out += segment;
            out += '=';
            out += UrlEncoder::Encode(node.value);
        }
        if (!node.children.empty()) {
            out += '&';
            out += segment;
            out += '.';
            AppendLevel(out, node.children, depth + 1);
            out += "&.";
            out += segment;
        }
    }
}

}  // namespace

std::string ContextData::EncodeContextData(const std::map<std::string, std::string>& data) {
    // Cleaned keys in byte order, the last of several keys that clean alike
    // winning. A cleaned key has no empty segment, and "." sorts before every
    // other byte a cleaned key may hold, so byte order is the order in which
    // the tree of levels is written: a level's own value first, then its
    // sub-levels, each in segment order. The text is written straight from
    // that order, keeping only the segments of the levels now open.
    // Keys are mostly clean already: then the map's own order is that order
    // and no key is copied.
    auto within_depth = [](const std::string& key) {
        return static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) < MAX_DEPTH;
    };
    std::vector<std::pair<std::string_view, const std::string*>> entries;
    entries.reserve(data.size());
    std::map<std::string, const std::string*> cleaned;
    if (std::all_of(data.begin(), data.end(), [](const auto& entry) { return IsCleanKey(entry.first); })) {
        for (const auto& entry : data) {
            if (within_depth(entry.first)) {
                entries.emplace_back(entry.first, &entry.second);
            }
        }
    } else {
        for (const auto& entry : data) {
            std::string key = CleanKey(entry.first);
            if (!key.empty() && within_depth(key)) {
                cleaned[std::move(key)] = &entry.second;
            }
        }
        for (const auto& entry : cleaned) {
            entries.emplace_back(entry.first, entry.second);
        }
    }
    std::string out;
    std::vector<std::string_view> open;
    std::vector<std::string_view> segments;
    for (const auto& entry : entries) {
        const std::string_view key(entry.first);
        segments.clear();
        for (std::size_t start = 0;;) {
            const std::size_t end = key.find('.', start);
            segments.push_back(key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
            if (end == std::string_view::npos) {
                break;
            }
            start = end + 1;
        }
        const std::size_t levels = segments.size() - 1;
        std::size_t shared = 0;
        while (shared < open.size() && shared < levels && open[shared] == segments[shared]) {
            ++shared;
        }
        while (open.size() > shared) {
            out += "&.";
            out += open.back();
            open.pop_back();
        }
        for (std::size_t i = shared; i < levels; ++i) {
            out += '&';
            out += segments[i];
            out += '.';
            open.push_back(segments[i]);
        }
        const std::string& value = *entry.second;
        if (!value.empty()) {
            out += '&';
            out += segments.back();
            out += '=';
            out += UrlEncoder::Encode(value);
        }
    }
    while (!open.empty()) {
        out += "&.";
        out += open.back();
        open.pop_back();
    }
    return out;
}

std::map<std::string, std::string> ContextData::DecodeContextData(const std::string& text) {
    std::string work = text;
    if (text.compare(0, WRAPPER_OPEN.size(), WRAPPER_OPEN) == 0 &&
        StringUtils::EndsWith(text, WRAPPER_CLOSE) &&
        text.size() >= WRAPPER_OPEN.size() + WRAPPER_CLOSE.size()) {
        work = text.substr(WRAPPER_OPEN.size(),
                           text.size() - WRAPPER_OPEN.size() - WRAPPER_CLOSE.size());
    }

    std::map<std::string, std::string> result;
    std::vector<std::string> stack;
    for (const std::string& part : Split(work, '&')) {
        if (part.back() == '.' && part.find('=') == std::string::npos) {
            stack.push_back(part);
        } else if (part.front() == '.' && !stack.empty()) {
            // Closes the innermost level whatever name follows the dot.
            stack.pop_back();
        } else {
            // Text deeper than any encoding can produce is not valid context data.
            if (stack.size() >= MAX_DEPTH) {
                continue;
            }
            std::vector<std::string> pieces = Split(part, '=');
            if (pieces.size() == 2) {
                result[Flatten(stack, pieces[0])] = UrlEncoder::Decode(pieces[1]);
            }
        }
    }
    return result;
}

std::string ContextData::CleanKey(const std::string& key) {
    std::string cleaned;
    cleaned.reserve(key.size());
    for (const char c : key) {
        if (c == '.' && !cleaned.empty() && cleaned.back() == '.') {
            continue;
        }
        if (CONTEXTDATA_CHARACTER_MASK[static_cast<unsigned char>(c)] != 0) {
            cleaned += c;
        }
    }
    if (!cleaned.empty() && cleaned.front() == '.') {
        cleaned.erase(0, 1);
    }
    if (!cleaned.empty() && cleaned.back() == '.') {
        cleaned.pop_back();
    }
    return cleaned;
}

std::map<std::string, std::string> ContextData::CleanDictionaryKeys(
        const std::map<std::string, std::string>& data) {
    std::map<std::string, std::string> cleaned;
    for (const auto& entry : data) {
        std::string key = CleanKey(entry.first);
        if (!key.empty()) {
            cleaned[key] = entry.second;
        }
    }
    return cleaned;
}

std::vector<std::string> ContextData::Split(const std::string& text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(delimiter, start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.emplace_back(text, start, end - start);
        }
        start = end + 1;
    }
    return pieces;
}

std::string ContextData::Flatten(const std::vector<std::string>& elements,
                                 const std::string& last) {
    std::size_t size = last.size();
    for (const std::string& element : elements) {
        size += element.size();
    }
    std::string flat;
    flat.reserve(size);
    for (const std::string& element : elements) {
        flat += element;
    }
    flat += last;
    return flat;
}

void ContextData::EncodeValueIntoMap(const std::string& value,
                                     std::map<std::string, ContextData>& level,
                                     const std::vector<std::string>& segments,
                                     std::size_t index) {
    if (segments.size() > MAX_DEPTH) {
        return;
    }
    std::map<std::string, ContextData>* current = &level;
    for (std::size_t i = index; i < segments.size(); ++i) {
        const std::string& segment = segments[i];
        if (segment.empty()) {
            return;
        }
        ContextData& node = (*current)[segment];
        if (i + 1 == segments.size()) {
            node.value = value;
            return;
        }
        current = &node.children;
    }
}

std::string ContextData::SerializeToURLFormat(const std::map<std::string, ContextData>& level) {
    std::string out;
    AppendLevel(out, level, 0);
    return out;
}

}  // namespace QuorvaneRarodezirMobile

// Fuzz target of the reader of pattern syntax (PatternSyntax) and of the
// pattern operators built on it. The input is lines: the patterns (at most
// four) up to the first empty line, then values (at most eight; "\n" in a
// value stands for a line break); without an empty line, the first line is
// the pattern and the others values. Each pattern's own text and the empty
// text are values too.
//
// Properties, for every pattern RE2 builds alone in each operator's form
// ("co" as written, "sw" with "^" in front, "ew" with "$" after) within the
// memory one pattern may take, against every value lowered:
// - The reading searched as the kit searches it (its searched text, in an
//   RE2 set anchored at the start when it is read as anchored there, one set
//   per anchoring with the other patterns of the input that are read alike)
//   finds the value exactly when the form searched alone by RE2 does.
// - A matcher of each pattern operator ("co", "nc", "sw", "ew") over the
//   input's patterns answers as its patterns searched alone, each in its
//   operator's form ("nc": none of them found).

#include <re2/re2.h>
#include <re2/set.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "mobilecore/rulesengine/pattern/PatternSyntax.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"

using namespace QuorvaneRarodezirMobile;

namespace {

constexpr size_t kMaxPatterns = 4;
constexpr size_t kMaxValues = 8;
constexpr size_t kMaxPatternBytes = 128;
constexpr size_t kMaxValueBytes = 1024;

struct FuzzCase {
    std::vector<std::string> patterns;
    std::vector<std::string> values;
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string Unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

FuzzCase ReadCase(const std::string& text) {
    FuzzCase input;
    const std::vector<std::string> lines = Lines(text);
    size_t blank = 0;
    while (blank < lines.size() && !lines[blank].empty()) {
        ++blank;
    }
    const size_t patterns_end = blank < lines.size() ? blank : 1;
    for (size_t i = 0; i < patterns_end && i < lines.size() && input.patterns.size() < kMaxPatterns; ++i) {
        input.patterns.push_back(lines[i].substr(0, kMaxPatternBytes));
    }
    for (size_t i = patterns_end; i < lines.size() && input.values.size() < kMaxValues; ++i) {
        if (i == blank) {
            continue;
        }
        input.values.push_back(Unescaped(lines[i]).substr(0, kMaxValueBytes));
    }
    for (const std::string& pattern : input.patterns) {
        input.values.push_back(pattern);
    }
    input.values.push_back("");
    return input;
}

// An operator's form of a pattern, as the reference searches it alone.
struct Form {
    const char* op;
    const char* prefix;
    const char* suffix;
};

const Form kForms[] = {{"co", "", ""}, {"sw", "^", ""}, {"ew", "", "$"}};

// One anchoring's set of readings, as a pattern set builds one: each
// searched text once.
struct ReadSet {
    std::unique_ptr<RE2::Set> set;
    std::map<std::string, int> indices;
    bool compiled = false;
};

// Whether the set of a reading's anchoring finds the reading in `value`: 1
// or 0, or -1 when RE2 could not build or search the set within its memory
// (the kit then searches its patterns with RE2 alone).
int SetAnswer(ReadSet& read_set, const PatternSyntax::Reading& reading, const std::string& value) {
    if (!read_set.compiled) {
        return -1;
    }
    std::vector<int> hits;
    RE2::Set::ErrorInfo error{};
    if (!read_set.set->Match(value, &hits, &error) && error.kind != RE2::Set::kNoError) {
        return -1;
    }
    const int index = read_set.indices.at(reading.searched);
    for (const int hit : hits) {
        if (hit == index) {
            return 1;
        }
    }
    return 0;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const FuzzCase input = ReadCase(std::string(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> values;
    for (const std::string& value : input.values) {
        values.push_back(StringUtils::ToLowerLenient(value));
    }

    // The patterns RE2 parses in every form, each form with its reading and
    // whether RE2 alone finds it in each value.
    struct Written {
        std::string text;
        PatternSyntax::Reading reading;
        std::vector<bool> found;
    };
    struct Parsed {
        std::string pattern;
        std::vector<Written> forms;
    };
    std::vector<Parsed> parsed;
    for (const std::string& pattern : input.patterns) {
        Parsed one{pattern, {}};
        for (const Form& form : kForms) {
            Written written;
            written.text = form.prefix + pattern + form.suffix;
            const RE2 alone(written.text, Testing::ReferenceOptions());
            if (!alone.ok()) {
                break;
            }
            written.reading = PatternSyntax::Read(written.text);
            for (const std::string& value : values) {
                written.found.push_back(RE2::PartialMatch(value, alone));
            }
            one.forms.push_back(std::move(written));
        }
        if (one.forms.size() == std::size(kForms)) {
            parsed.push_back(std::move(one));
        }
    }
    if (parsed.empty()) {
        return 0;
    }

    // Each reading searched alone as the kit searches it.
    for (const Parsed& one : parsed) {
        for (const Written& written : one.forms) {
            const RE2 searched(written.reading.searched, Testing::ReferenceOptions());
            FUZZ_CHECK(searched.ok(), Fuzz::Shown(written.text)
                                          << " is searched as " << Fuzz::Shown(written.reading.searched)
                                          << ", which RE2 does not build: " << searched.error());
            const RE2::Anchor anchor = written.reading.start_anchored ? RE2::ANCHOR_START : RE2::UNANCHORED;
            for (size_t v = 0; v < values.size(); ++v) {
                const bool found = searched.Match(values[v], 0, values[v].size(), anchor, nullptr, 0);
                FUZZ_CHECK(found == written.found[v],
                           Fuzz::Shown(written.text)
                               << (written.found[v] ? " finds " : " does not find ") << Fuzz::Shown(values[v])
                               << " alone, but its reading (searched "
                               << Fuzz::Shown(written.reading.searched) << ", "
                               << (written.reading.start_anchored ? "" : "not ") << "anchored at the start) "
                               << (written.found[v] ? "does not" : "does"));
            }
        }
    }

    // The readings in sets, one per anchoring, as a key's patterns are.
    RE2::Options set_options = Testing::ReferenceOptions();
    set_options.set_max_mem(int64_t{8} << 20);
    ReadSet read_sets[2];
    for (int anchored = 0; anchored < 2; ++anchored) {
        read_sets[anchored].set =
            std::make_unique<RE2::Set>(set_options, anchored != 0 ? RE2::ANCHOR_START : RE2::UNANCHORED);
    }
    for (const Parsed& one : parsed) {
        for (const Written& written : one.forms) {
            ReadSet& read_set = read_sets[written.reading.start_anchored ? 1 : 0];
            if (read_set.indices.count(written.reading.searched) == 0) {
                read_set.indices[written.reading.searched] =
                    read_set.set->Add(written.reading.searched, nullptr);
            }
        }
    }
    for (ReadSet& read_set : read_sets) {
        read_set.compiled = !read_set.indices.empty() && read_set.set->Compile();
    }
    for (size_t v = 0; v < values.size(); ++v) {
        for (const Parsed& one : parsed) {
            for (const Written& written : one.forms) {
                const int in_set =
                    SetAnswer(read_sets[written.reading.start_anchored ? 1 : 0], written.reading, values[v]);
                FUZZ_CHECK(in_set < 0 || (in_set == 1) == written.found[v],
                           Fuzz::Shown(written.text)
                               << (written.found[v] ? " finds " : " does not find ") << Fuzz::Shown(values[v])
                               << " alone, but its reading in a set (searched "
                               << Fuzz::Shown(written.reading.searched) << ", "
                               << (written.reading.start_anchored ? "" : "not ") << "anchored at the start) "
                               << (written.found[v] ? "does not" : "does"));
            }
        }
    }

    // The pattern operators over the patterns: "co", "sw" and "ew" in their
    // forms, "nc" as "co" negated.
    std::string candidates = "[";
    for (const Parsed& one : parsed) {
        candidates += (candidates.size() > 1 ? ", " : "") + JsonString(one.pattern);
    }
    candidates += "]";
    const struct {
        const char* op;
        size_t form;
        bool negated;
    } operators[] = {{"co", 0, false}, {"nc", 0, true}, {"sw", 1, false}, {"ew", 2, false}};
    for (const auto& op : operators) {
        const auto matcher = Matcher::MatcherWithJsonObject(std::make_shared<NativeJsonObject>(
            std::string(R"({"key": "k", "matcher": ")") + op.op + R"(", "values": )" + candidates + "}"));
        FUZZ_CHECK(matcher != nullptr, "no \"" << op.op << "\" matcher over " << Fuzz::Shown(candidates));
        for (size_t v = 0; v < values.size(); ++v) {
            bool found = false;
            for (const Parsed& one : parsed) {
                found = found || one.forms[op.form].found[v];
            }
            const bool expected = found != op.negated;
            FUZZ_CHECK(matcher->Matches(Variant::FromString(input.values[v])) == expected,
                       "\"" << op.op << "\" over " << Fuzz::Shown(candidates)
                            << (expected ? " holds" : " fails") << " for " << Fuzz::Shown(input.values[v])
                            << " searched alone, not in the matcher");
        }
    }
    return 0;
}

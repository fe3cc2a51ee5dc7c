// Rule sets of pattern matchers made from a seed, apart from the team's own
// mixes (OrdinaryRules, OwnerRuleSets), with the values of the events that
// search them, to check what a rules load keeps and what its rules answer.
//
// Two kinds of rules:
//   - cheap ones, of the shapes owners write: keyword lists in Latin,
//     Cyrillic, Greek, Arabic, CJK, Hangul and Devanagari; URL and path
//     shapes; "sw" of long URLs of numbered items; alternations of dozens
//     of brand words with optional suffixes; counted repeats; classes and
//     escapes (\b, \d, \s, \w, \pL, \p{Greek}); a few "nc" of words every
//     value holds. Each comes with a sample text that it finds.
//   - costly ones, made so that RE2's automaton blows up on the values of
//     their keys: "[ab]{0,60}b[ab]{13}d<i>", "(?:a|b)*a(?:a|b){12}z<i>",
//     "(a+)+b[ab]{30}<i>" on texts of "a" and "b", "[α-ω]{0,300}x<i>" on
//     Greek text. Set::costly marks them: they are the only rules a load
//     may leave out for what they cost.
// Named sets (Row) and mixes of any size over many keys (Mix), cheap rules
// placed after costly ones. Events then gives each event a value for every
// key the set reads: text of the key's kind (words in several scripts, "a"
// and "b", Greek) with the samples of some of its rules put in, so that
// some rules hold and others not, and few enough hold in one event that
// the rules engine dispatches every consequence.
//
// A candidate is held as a rules file's JSON string holds it (a regular
// expression's "\" written "\\"), as OrdinaryRules::DefinitionJson takes
// it; Regex gives back the expression itself.
//
// Deterministic for a seed; used on one thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/OrdinaryRules.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class GeneratedRuleSets {
public:
    using Matcher = OrdinaryRules::Matcher;

    // What the text of a key's values is made of.
    enum class Text { WORDS, AB, GREEK, BITS };

    struct Set {
        std::string label;
        // The matchers of each rule, as an "and" group holds them.
        std::vector<std::vector<Matcher>> rules;
        // Whether each rule's pattern is one made to cost.
        std::vector<bool> costly;
        // A text each matcher finds, by rule then matcher (empty for a
        // costly pattern and for "nc").
        std::vector<std::vector<std::string>> samples;
        // The kind of text of each key's values.
        std::map<std::string, Text> keys;
        // How many samples an event puts in, at most (all keys together).
        size_t hits = 40;
    };

    // The named sets. `count` is the size of the set's main family (0 for
    // the size of its name); the costly families of the first rows keep
    // their counts.
    enum class Row {
        COSTLY_12_THEN_HELLO,       // 12 co [ab]{0,60}b[ab]{13}d<i> on "k", then co hello on "h"
        COSTLY_40_THEN_20_CHEAP,    // 40 of them, then 20 cheap words on "k" and "h"
        BRAND_ALTERNATION_400,      // 400 rules of one 50-brand alternation, a category each
        KEYS_30_AB15Z,              // 30 keys of one co a[ab]{15}z each
        KEYWORDS_8000_THEN_HELLO,   // 8,000 co \bkw<i>, then co hello
        KEYWORDS_10000,             // 10,000 co \bkw<i>
        ITEMS_20000,                // 20,000 sw https://shop\.example\.com/products/item-<6 digits>
        OWNERS_10000_OVER_20_KEYS,  // a mix of 10,000 cheap rules over 20 keys
        GREEK_60,                   // 60 co [α-ω]{0,300}x<i> on Greek text
        FLAGS_BESIDE_ONE_COSTLY,    // co [01]{0,60}1[01]{13}z1, then five co \bflag<d>[a-z]{2}\b, on text of bits
    };
    static constexpr Row ROWS[] = {
        Row::COSTLY_12_THEN_HELLO, Row::COSTLY_40_THEN_20_CHEAP,   Row::BRAND_ALTERNATION_400,
        Row::KEYS_30_AB15Z,        Row::KEYWORDS_8000_THEN_HELLO,  Row::KEYWORDS_10000,
        Row::ITEMS_20000,          Row::OWNERS_10000_OVER_20_KEYS, Row::GREEK_60,
        Row::FLAGS_BESIDE_ONE_COSTLY};

    // How many families of cheap matchers Mix draws from.
    static constexpr uint32_t FAMILIES = 16;

    static std::string FamilyName(uint32_t family) {
        static const char* const names[FAMILIES] = {
            "co of a list of keywords in seven scripts",
            "co of a keyword of seven scripts",
            "co of a keyword of seven scripts",
            "sw https?://(?:www\\.)?<domain>\\.(?:com|net|org)/<path>",
            "sw <URL of a numbered item>(?:[/?#].*)?$",
            "co /<word>/<word>/\\d+(?:/|$)",
            "ew /<word>\\.<extension>(?:\\?[^ ]*)?",
            "co of a brand alternation",
            "co <word>-\\d{3,5}",
            "co \\b<word>\\d{2}[a-z]{2,4}\\b",
            "co \\b<word>\\b",
            "co \\pL+<n>x\\d+",
            "co [\\w.]+@<word>\\.(?:com|de)",
            "co \\p{Greek}+\\s*<word>",
            "co (?:add|remove)_<word>_(?:to|from)_cart",
            "nc of a word every value holds"};
        return names[family % FAMILIES];
    }

    explicit GeneratedRuleSets(uint32_t seed) : random_(seed) {}

    static std::string RowName(Row row) {
        switch (row) {
            case Row::COSTLY_12_THEN_HELLO:
                return "12 co [ab]{0,60}b[ab]{13}d<i>, then co hello";
            case Row::COSTLY_40_THEN_20_CHEAP:
                return "40 co [ab]{0,60}b[ab]{13}d<i>, then 20 cheap";
            case Row::BRAND_ALTERNATION_400:
                return "400 rules of one 50-brand alternation";
            case Row::KEYS_30_AB15Z:
                return "30 keys of co a[ab]{15}z";
            case Row::KEYWORDS_8000_THEN_HELLO:
                return "8,000 co \\bkw<i>, then co hello";
            case Row::KEYWORDS_10000:
                return "10,000 co \\bkw<i>";
            case Row::ITEMS_20000:
                return "20,000 sw https://shop\\.example\\.com/products/item-<6 digits>";
            case Row::OWNERS_10000_OVER_20_KEYS:
                return "an owners' file of 10,000 rules over 20 keys";
            case Row::GREEK_60:
                return "60 co [α-ω]{0,300}x<i>";
            case Row::FLAGS_BESIDE_ONE_COSTLY:
                return "co [01]{0,60}1[01]{13}z1 beside five co \\bflag<d>[a-z]{2}\\b";
        }
        return "";
    }

    Set MakeRow(Row row, size_t count = 0) {
        Set set;
        set.label = RowName(row) + (count == 0 ? "" : ", at " + std::to_string(count));
        const auto sized = [count](size_t full) { return count == 0 ? full : count; };
        switch (row) {
            case Row::COSTLY_12_THEN_HELLO:
            case Row::COSTLY_40_THEN_20_CHEAP: {
                const bool forty = row == Row::COSTLY_40_THEN_20_CHEAP;
                set.keys = {{"k", Text::AB}, {"h", Text::WORDS}};
                for (int i = 0; i < (forty ? 40 : 12); ++i) {
                    AddCostly(set, "k", "[ab]{0,60}b[ab]{13}d" + std::to_string(i));
                }
                if (!forty) {
                    Add(set, {{"h", "co", "hello", "hello"}});
                    set.hits = 1;
                } else {
                    for (int i = 0; i < 20; ++i) {
                        const std::string word = Word(4, 7) + std::to_string(i);
                        Add(set, {{i % 2 == 0 ? "k" : "h", "co", word + "\\b", word}});
                    }
                    set.hits = 24;
                }
                break;
            }
            case Row::BRAND_ALTERNATION_400: {
                set.keys = {{"search", Text::WORDS}};
                const std::vector<std::string> brands = Words(50, 3, 9);
                for (size_t i = 0; i < sized(400); ++i) {
                    std::string category = Word(3, 6);
                    category += Letter() + std::to_string(i);
                    Add(set, {BrandRule("search", brands, category)});
                }
                break;
            }
            case Row::KEYS_30_AB15Z:
                // Each within what one pattern may take, but together more
                // than an event's patterns may: the later ones may give way.
                for (size_t i = 0; i < sized(30); ++i) {
                    const std::string key = "k" + std::to_string(i);
                    set.keys[key] = Text::AB;
                    Add(set, {{key, "co", "a[ab]{15}z", "a" + Ab(15) + "z"}});
                    set.costly.back() = true;
                }
                set.hits = 12;
                break;
            case Row::KEYWORDS_8000_THEN_HELLO:
            case Row::KEYWORDS_10000: {
                const bool hello = row == Row::KEYWORDS_8000_THEN_HELLO;
                set.keys = {{"k", Text::WORDS}};
                for (size_t i = 0; i < sized(hello ? 8000 : 10000); ++i) {
                    Add(set, {{"k", "co", "\\bkw" + std::to_string(i), "kw" + std::to_string(i)}});
                }
                if (hello) {
                    Add(set, {{"k", "co", "hello", "hello"}});
                }
                set.hits = 30;
                break;
            }
            case Row::ITEMS_20000: {
                set.keys = {{"url", Text::WORDS}};
                const std::string base = "https://shop.example.com/products/item-";
                for (const std::string& item : Numbers(sized(20000), 6)) {
                    Add(set, {{"url", "sw", Escaped(base) + item, base + item}});
                }
                set.hits = 1;
                break;
            }
            case Row::OWNERS_10000_OVER_20_KEYS:
                set = Mix(sized(10000), 20, 0.0);
                set.label = RowName(row) + (count == 0 ? "" : ", at " + std::to_string(count));
                break;
            case Row::GREEK_60:
                set.keys = {{"k", Text::GREEK}};
                for (size_t i = 0; i < sized(60); ++i) {
                    AddCostly(set, "k", "[α-ω]{0,300}x" + std::to_string(i));
                }
                break;
            case Row::FLAGS_BESIDE_ONE_COSTLY:
                set.keys = {{"k", Text::BITS}};
                AddCostly(set, "k", "[01]{0,60}1[01]{13}z1");
                for (int d = 0; d < 5; ++d) {
                    const std::string flag = "flag" + std::to_string(d);
                    Add(set, {{"k", "co", "\\b" + flag + "[a-z]{2}\\b", flag + Word(2, 2)}});
                }
                set.hits = 3;
                break;
        }
        return set;
    }

    // Where a mix puts its costly rules in the file: half first and the rest
    // among the cheap ones, all at the start, in the middle, at the end, or
    // spread among the cheap ones.
    enum class Placement { HALF_FIRST, START, MIDDLE, END, SPREAD };
    static std::string PlacementName(Placement placement) {
        switch (placement) {
            case Placement::HALF_FIRST:
                return "";
            case Placement::START:
                return " at the start";
            case Placement::MIDDLE:
                return " in the middle";
            case Placement::END:
                return " at the end";
            case Placement::SPREAD:
                return " spread";
        }
        return "";
    }

    // `count` rules over `keys` keys, of owners' families drawn at random
    // (a tenth of them of two matchers on the same key), and a
    // `costly_share` of costly ones, placed as `placement` says, on keys of
    // "a"/"b" or Greek text that cheap rules read too. `family` (0 to
    // FAMILIES - 1) makes every cheap matcher of that one family, -1 of any.
    // `more_shapes` draws the costly patterns from nested and overlapping
    // alternations too (CostlyPattern).
    Set Mix(size_t count, size_t keys, double costly_share, int family = -1,
            Placement placement = Placement::HALF_FIRST, bool more_shapes = false) {
        Set set;
        set.label = std::to_string(count) + " rules over " + std::to_string(keys) + " keys" +
                    (costly_share > 0
                         ? ", " + std::to_string(static_cast<int>(costly_share * 100 + 0.5)) + " % costly" +
                               PlacementName(placement) + (more_shapes ? " of more shapes" : "")
                         : "");
        std::vector<std::string> names;
        for (size_t i = 0; i < keys; ++i) {
            static const char* const kinds[] = {"url",      "page",  "search", "action",
                                                "referrer", "title", "agent"};
            names.push_back(std::string(kinds[i % 7]) + (i < 7 ? "" : std::to_string(i / 7)));
            set.keys[names.back()] = Text::WORDS;
        }
        // A costly key of each kind, when costly rules are asked for.
        std::vector<std::string> costly_keys;
        if (costly_share > 0) {
            costly_keys = {names[0 % keys], names[1 % keys]};
            set.keys[costly_keys[0]] = Text::AB;
            if (costly_keys[1] != costly_keys[0]) {
                set.keys[costly_keys[1]] = Text::GREEK;
            }
        }
        const std::vector<std::string> brands = Words(20 + random_() % 40, 3, 9);
        const size_t costly = static_cast<size_t>(static_cast<double>(count) * costly_share + 0.5);
        size_t costly_made = 0;
        // Where the block of costly rules starts, for the placements of one.
        const size_t block = placement == Placement::START    ? 0
                             : placement == Placement::MIDDLE ? (count - costly) / 2
                                                              : count - costly;
        for (size_t i = 0; i < count; ++i) {
            bool make_costly = false;
            if (costly_made < costly) {
                switch (placement) {
                    case Placement::HALF_FIRST:
                        make_costly = costly_made < costly / 2 || random_() % std::max<size_t>(1, count / costly) == 0;
                        break;
                    case Placement::SPREAD:
                        // One in each stretch of count / costly rules, the
                        // last stretch taking what is left.
                        make_costly = i >= costly_made * count / costly || count - i <= costly - costly_made;
                        break;
                    default:
                        make_costly = i >= block;
                        break;
                }
            }
            if (make_costly) {
                const std::string& key = costly_keys[random_() % costly_keys.size()];
                AddCostly(set, key, CostlyPattern(set.keys[key], costly_made, more_shapes));
                ++costly_made;
                continue;
            }
            const std::string& key = names[random_() % names.size()];
            const bool words = set.keys[key] == Text::WORDS;
            std::vector<Generated> rule = {Cheap(key, words, brands, i, family)};
            if (random_() % 10 == 0) {
                rule.push_back(Cheap(key, words, brands, i, family));
            }
            Add(set, rule);
        }
        set.hits = std::min<size_t>(60, 3 * keys + 10);
        return set;
    }

    // `set` without its costly rules (its twin), labelled as `set` with
    // ", without its costly rules": the same cheap rules in the same order,
    // over the same keys.
    static Set WithoutCostly(const Set& set) {
        Set twin;
        twin.label = set.label + ", without its costly rules";
        twin.keys = set.keys;
        twin.hits = set.hits;
        for (size_t r = 0; r < set.rules.size(); ++r) {
            if (!set.costly[r]) {
                twin.rules.push_back(set.rules[r]);
                twin.costly.push_back(false);
                twin.samples.push_back(set.samples[r]);
            }
        }
        return twin;
    }

    // `count` events' values of `bytes` (each key of `set` has one, of its
    // kind of text, with the samples of some of its rules).
    std::vector<std::map<std::string, std::string>> Events(const Set& set, size_t count, size_t bytes) {
        // The rules with samples, by what they put in a value.
        std::vector<size_t> sampled;
        for (size_t r = 0; r < set.rules.size(); ++r) {
            for (const std::string& sample : set.samples[r]) {
                if (!sample.empty()) {
                    sampled.push_back(r);
                    break;
                }
            }
        }
        std::vector<std::map<std::string, std::string>> events;
        for (size_t e = 0; e < count; ++e) {
            std::map<std::string, std::vector<std::string>> inside;
            std::map<std::string, std::string> starts;
            std::map<std::string, std::string> ends;
            for (size_t h = 0; h < set.hits && !sampled.empty(); ++h) {
                if (random_() % 4 == 0) {
                    continue;
                }
                const size_t r = sampled[random_() % sampled.size()];
                for (size_t m = 0; m < set.rules[r].size(); ++m) {
                    const Matcher& matcher = set.rules[r][m];
                    const std::string& sample = set.samples[r][m];
                    if (sample.empty()) {
                        continue;
                    }
                    if (matcher.op == "sw") {
                        starts.emplace(matcher.key, sample);
                    } else if (matcher.op == "ew") {
                        ends.emplace(matcher.key, sample);
                    } else {
                        inside[matcher.key].push_back(sample);
                    }
                }
            }
            std::map<std::string, std::string> values;
            for (const auto& key : set.keys) {
                values[key.first] =
                    Value(key.second, starts[key.first], inside[key.first], ends[key.first], bytes);
            }
            events.push_back(std::move(values));
        }
        return events;
    }

    // The regular expression a candidate holds (the JSON string's content
    // read: "\\" is "\", "\"" is """).
    static std::string Regex(const std::string& candidate) {
        std::string regex;
        for (size_t i = 0; i < candidate.size(); ++i) {
            if (candidate[i] == '\\' && i + 1 < candidate.size()) {
                ++i;
            }
            regex += candidate[i];
        }
        return regex;
    }

private:
    // One matcher as made: its key, operator, regular expression and a text
    // it finds (empty for none).
    struct Generated {
        std::string key;
        std::string op;
        std::string regex;
        std::string sample;
        std::vector<std::string> more = {};
    };

    // The scripts of keywords: the first code point of a range of letters
    // and how many there are.
    struct Script {
        uint32_t first;
        uint32_t count;
    };

    static std::string Json(const std::string& regex) {
        std::string text;
        for (const char c : regex) {
            if (c == '\\' || c == '"') {
                text += '\\';
            }
            text += c;
        }
        return text;
    }

    static std::string Escaped(const std::string& literal) {
        std::string regex;
        for (const char c : literal) {
            if (std::string(".?*+()[]{}|^$\\").find(c) != std::string::npos) {
                regex += '\\';
            }
            regex += c;
        }
        return regex;
    }

    static void AppendUtf8(uint32_t code, std::string& out) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    void Add(Set& set, const std::vector<Generated>& matchers) {
        std::vector<Matcher> rule;
        std::vector<std::string> samples;
        for (const Generated& g : matchers) {
            Matcher matcher{g.key, g.op, {Json(g.regex)}};
            for (const std::string& more : g.more) {
                matcher.candidates.push_back(Json(more));
            }
            rule.push_back(std::move(matcher));
            samples.push_back(g.op == "nc" ? "" : g.sample);
            set.keys.emplace(g.key, Text::WORDS);
        }
        set.rules.push_back(std::move(rule));
        set.samples.push_back(std::move(samples));
        set.costly.push_back(false);
    }

    void AddCostly(Set& set, const std::string& key, const std::string& regex) {
        set.rules.push_back({Matcher{key, "co", {Json(regex)}}});
        set.samples.push_back({""});
        set.costly.push_back(true);
    }

    std::string Letter() { return std::string(1, static_cast<char>('a' + random_() % 26)); }

    std::string Word(size_t least, size_t most) {
        std::string word;
        const size_t length = least + random_() % (most - least + 1);
        for (size_t i = 0; i < length; ++i) {
            word += Letter();
        }
        return word;
    }

    std::vector<std::string> Words(size_t count, size_t least, size_t most) {
        std::set<std::string> seen;
        std::vector<std::string> words;
        while (words.size() < count) {
            std::string word = Word(least, most);
            if (seen.insert(word).second) {
                words.push_back(word);
            }
        }
        return words;
    }

    // `count` distinct numbers of `digits` digits, in a random order.
    std::vector<std::string> Numbers(size_t count, size_t digits) {
        std::set<std::string> seen;
        std::vector<std::string> numbers;
        while (numbers.size() < count) {
            std::string number;
            for (size_t i = 0; i < digits; ++i) {
                number += static_cast<char>('0' + random_() % 10);
            }
            if (seen.insert(number).second) {
                numbers.push_back(number);
            }
        }
        return numbers;
    }

    std::string Ab(size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            text += random_() % 2 == 0 ? 'a' : 'b';
        }
        return text;
    }

    // A keyword of one of the scripts, in lower case where the script has
    // cases.
    std::string Keyword() {
        static const Script scripts[] = {
            {0x00E0, 31},     // Latin letters with accents
            {0x0430, 32},     // Cyrillic
            {0x03B1, 25},     // Greek
            {0x0627, 36},     // Arabic
            {0x4E00, 20902},  // CJK
            {0xAC00, 11172},  // Hangul
            {0x0915, 37},     // Devanagari
        };
        const Script& script = scripts[random_() % 7];
        const size_t length = script.count > 1000 ? 2 + random_() % 3 : 4 + random_() % 6;
        std::string word = script.first == 0x00E0 ? Word(2, 4) : "";
        for (size_t i = 0; i < length; ++i) {
            uint32_t code = script.first + random_() % script.count;
            // Neither the multiplication nor the division sign, nor a final
            // sigma (which lowers to itself but a pattern's sigma would not
            // reach).
            if (code == 0x00F7 || code == 0x00D7 || code == 0x03C2) {
                code = script.first;
            }
            AppendUtf8(code, word);
        }
        return word;
    }

    // A rule of the brand alternation: one of `brands`, maybe a kind and a
    // sale word, then `category` (maybe plural), as whole words.
    Generated BrandRule(const std::string& key, const std::vector<std::string>& brands,
                        const std::string& category) {
        std::string alternation;
        for (const std::string& brand : brands) {
            alternation += (alternation.empty() ? "" : "|") + brand;
        }
        static const char* const kinds[] = {"", " men's", " womens", " kids"};
        static const char* const sales[] = {"", " sale", " outlet"};
        // One draw a statement, so that every compiler makes the same sets.
        std::string sample = brands[random_() % brands.size()];
        sample += kinds[random_() % 4];
        sample += sales[random_() % 3];
        sample += " " + category + (random_() % 2 == 0 ? "s" : "");
        return {key, "co",
                "\\b(?:" + alternation + ")(?:\\s+(?:men'?s|women'?s|kids))?(?:\\s+(?:sale|outlet))?\\s+" +
                    category + "s?\\b",
                sample};
    }

    // A cheap matcher on `key`, of a family drawn at random; `i` makes its
    // words its own. An "nc" only on a key of `words`, whose values all
    // hold the common words it looks for.
    Generated Cheap(const std::string& key, bool words, const std::vector<std::string>& brands, size_t i,
                    int family) {
        const std::string n = std::to_string(i);
        const std::string w = Word(3, 8) + n;
        switch (family >= 0 ? static_cast<uint32_t>(family) % FAMILIES : random_() % FAMILIES) {
            case 0: {
                // A keyword list in the scripts, one matcher.
                Generated g{key, "co", Keyword() + n, "", {}};
                const size_t more = 4 + random_() % 30;
                for (size_t k = 0; k < more; ++k) {
                    g.more.push_back(Keyword() + n);
                }
                g.sample = g.more[random_() % more];
                return g;
            }
            case 1:
            case 2: {
                const std::string keyword = Keyword() + n;
                return {key, "co", keyword, keyword};
            }
            case 3: {
                const std::string domain = Word(4, 10);
                const std::string path = Word(3, 8) + "/" + w;
                return {key, "sw", "https?://(?:www\\.)?" + domain + "\\.(?:com|net|org)/" + Escaped(path),
                        "https://www." + domain + ".net/" + path + "/?ref=" + Word(3, 6)};
            }
            case 4: {
                const std::string item = std::to_string(100000 + random_() % 900000);
                std::string url = "https://" + Word(4, 8) + ".example.com/";
                url += Word(3, 9) + "/item-" + item;
                return {key, "sw", Escaped(url) + "(?:[/?#].*)?$", url + "?color=" + Word(3, 5)};
            }
            case 5: {
                const std::string a = Word(3, 7);
                return {key, "co", "/" + a + "/" + w + "/\\d+(?:/|$)",
                        "/" + a + "/" + w + "/" + std::to_string(random_() % 99999) + "/"};
            }
            case 6: {
                static const char* const ext[] = {"html", "php", "aspx", "jsp"};
                const std::string e = ext[random_() % 4];
                return {key, "ew", "/" + w + "\\." + e + "(?:\\?[^ ]*)?", "/x/" + w + "." + e + "?a=1"};
            }
            case 7:
                return BrandRule(key, brands, w);
            case 8:
                return {key, "co", w + "-\\d{3,5}", w + "-" + std::to_string(100 + random_() % 99900)};
            case 9: {
                const std::string digits = std::to_string(10 + random_() % 90);
                return {key, "co", "\\b" + w + "\\d{2}[a-z]{2,4}\\b", w + digits + Word(2, 4)};
            }
            case 10:
                return {key, "co", "\\b" + w + "\\b", w};
            case 11: {
                const std::string letters = Word(2, 5);
                return {key, "co", "\\pL+" + n + "x\\d+",
                        letters + n + "x" + std::to_string(random_() % 1000)};
            }
            case 12: {
                std::string address = Word(3, 6) + ".";
                address += Word(2, 4) + "@" + w + ".de";
                return {key, "co", "[\\w.]+@" + w + "\\.(?:com|de)", address};
            }
            case 13:
                return {key, "co", "\\p{Greek}+\\s*" + w, "αβγ " + w};
            case 14:
                return {key, "co", "(?:add|remove)_" + w + "_(?:to|from)_cart",
                        (random_() % 2 == 0 ? "add_" : "remove_") + w + "_to_cart"};
            default:
                // A word every value holds: it fires only when answered wrong.
                if (!words) {
                    return {key, "co", "\\b" + w + "\\b", w};
                }
                return {key, "nc", Common(), ""};
        }
    }

    // A costly pattern for a key of `text`, made its own by `i`; with
    // `more_shapes`, of nested and overlapping alternations too.
    std::string CostlyPattern(Text text, size_t i, bool more_shapes = false) {
        const std::string n = std::to_string(i);
        if (text == Text::GREEK) {
            return more_shapes && random_() % 2 == 0 ? "(?:[α-μ]|[λ-ω]){0,200}(?:[α-ο]|[ξ-ω]){0,100}x" + n
                                                     : "[α-ω]{0,300}x" + n;
        }
        switch (random_() % (more_shapes ? 8 : 3)) {
            case 0:
                return "[ab]{0,60}b[ab]{13}d" + n;
            case 1:
                return "(?:a|b)*a(?:a|b){12}z" + n;
            case 2:
                return "(a+)+b[ab]{30}c" + n;
            case 3:
                return "((a|b){1,4}){0,40}b(a|b){14}c" + n;
            case 4:
                return "(a|aa|ab|b|bb){2,30}b[ab]{12}d" + n;
            case 5:
                return "(?:a|b|ab){0,60}(?:b|ba){0,20}a[ab]{12}f" + n;
            case 6:
                return "((ab|ba|aa|bb){1,3}){0,25}a(ab|ba|a|b){10}h" + n;
            default:
                return "((a|b)(a|b)?){0,30}a(a|b){14}e" + n;
        }
    }

    // The words that every value of words holds.
    std::string Common() {
        static const char* const common[] = {"the", "shop", "www", "page"};
        return common[random_() % 4];
    }

    // A value of about `bytes`: `start`, then text of `kind` with `inside`
    // put in (each between spaces, spread over it), then `end`.
    std::string Value(Text kind, const std::string& start, const std::vector<std::string>& inside,
                      const std::string& end, size_t bytes) {
        size_t pieces = 0;
        for (const std::string& piece : inside) {
            pieces += piece.size() + 2;
        }
        const size_t room =
            bytes > start.size() + end.size() + pieces ? bytes - start.size() - end.size() - pieces : 0;
        std::string middle;
        size_t common = 0;
        while (middle.size() < room) {
            switch (kind) {
                case Text::AB:
                    middle += Ab(40 + random_() % 200);
                    break;
                case Text::BITS: {
                    const size_t length = 40 + random_() % 200;
                    for (size_t i = 0; i < length; ++i) {
                        middle += random_() % 2 == 0 ? '0' : '1';
                    }
                    break;
                }
                case Text::GREEK: {
                    const size_t length = 20 + random_() % 200;
                    for (size_t i = 0; i < length; ++i) {
                        AppendUtf8(random_() % 8 == 0 ? 'x' : 0x03B1 + random_() % 24, middle);
                    }
                    middle += random_() % 3 == 0 ? " 1 " : "";
                    break;
                }
                case Text::WORDS: {
                    // The common words first, then words, keywords of the
                    // scripts, numbers and pieces of URLs.
                    static const char* const commons[] = {"the", "shop", "www", "page"};
                    const uint32_t pick = random_() % 10;
                    if (common < 4) {
                        middle += std::string(commons[common++]) + " ";
                    } else if (pick < 5) {
                        middle += Word(2, 9) + " ";
                    } else if (pick < 7) {
                        middle += Keyword() + " ";
                    } else if (pick < 8) {
                        middle += std::to_string(random_() % 100000) + " ";
                    } else {
                        middle += "/" + Word(2, 6);
                        middle += random_() % 2 == 0 ? ". " : "? ";
                    }
                    break;
                }
            }
        }
        middle.resize(CharacterStart(middle, room));
        // The pieces at even steps, each at a character's start.
        std::string value = start;
        size_t from = 0;
        for (size_t i = 0; i < inside.size(); ++i) {
            const size_t at = CharacterStart(middle, middle.size() * (i + 1) / (inside.size() + 1));
            value += middle.substr(from, at - from) + " " + inside[i] + " ";
            from = at;
        }
        return value + middle.substr(from) + end;
    }

    // The start of the character at or before `at` in `text`.
    static size_t CharacterStart(const std::string& text, size_t at) {
        at = std::min(at, text.size());
        while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            --at;
        }
        return at;
    }

    std::mt19937 random_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

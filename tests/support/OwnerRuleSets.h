// Rule sets of the shapes owners write, generated apart from the mix of
// OrdinaryRules: keyword lists in other scripts (Chinese, Cyrillic,
// katakana), a rule a keyword, a rule a word in one Shape (domains, cart
// actions, alternations of words, user agents, card numbers, "sw" paths
// ending in "[0-9]+", ".*" between literals), "sw"/"ew" of two words, and a
// mix of them over seven keys (a fifth of its rules of two matchers, "nc",
// UTF-8). Values of up to 10,000 characters that hold some of what a set
// looks for come from Values; the sets of MemorySets come with values of
// their own that hold and miss what they look for.
//
// Deterministic for a seed (MemorySets for none); used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/OrdinaryRules.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class OwnerRuleSets {
public:
    using Matcher = OrdinaryRules::Matcher;

    // The scripts of keyword lists: the first code point of a range of
    // letters, and how many there are.
    struct Script {
        const char* name;
        uint32_t first;
        uint32_t count;
    };
    static constexpr Script CHINESE{"Chinese", 0x4E00, 0x5000};
    static constexpr Script CYRILLIC{"Cyrillic", 0x0430, 32};
    static constexpr Script KATAKANA{"katakana", 0x30A1, 86};

    // A pattern around a word of its own: `op` and the text `before` + the
    // word + `after` (a rules file's JSON string contents).
    struct Shape {
        const char* op;
        const char* before;
        const char* after;
    };
    static constexpr Shape DOMAIN_NAME{"co", R"((www\\.)?)", R"(\\.com)"};
    static constexpr Shape CART_ACTION{"co", "^(add|remove)_", "_to_cart$"};
    static constexpr Shape PHONE_MODEL{"co", "(a|b|iphone", ")"};
    static constexpr Shape USER_AGENT{"nc", "(bot|crawler|spider|", ")"};
    static constexpr Shape CARD_NUMBER{"nc", "[0-9]{16}|", ""};
    static constexpr Shape SHOP_PATH{"sw", R"(https?://(www\\.)?shop\\.example\\.com/)", "/[0-9]+"};
    static constexpr Shape SHOP_GAP{"co", R"(shop\\.example\\.com/.*)", ""};

    // One rule set: what it is, its rules (the matchers of each, as an "and"
    // group holds them), and the values made with it (none but for
    // MemorySets).
    struct Set {
        std::string label;
        std::vector<std::vector<Matcher>> rules;
        std::vector<std::string> values;
    };

    explicit OwnerRuleSets(uint32_t seed) : random_(seed), words_(seed + 1) {}

    // A keyword of 2 to 4 letters of `script` (Chinese), or 4 to 9 (others).
    std::string Keyword(const Script& script) {
        const size_t least = script.count > 1000 ? 2 : 4;
        const size_t length = least + random_() % (script.count > 1000 ? 3 : 6);
        std::string word;
        for (size_t i = 0; i < length; ++i) {
            AppendUtf8(script.first + random_() % script.count, word);
        }
        return word;
    }

    std::vector<std::string> Keywords(const Script& script, size_t count) {
        std::vector<std::string> keywords;
        for (size_t i = 0; i < count; ++i) {
            keywords.push_back(Keyword(script));
        }
        return keywords;
    }

    // One "co" and one "nc" of `count` keywords of `script`.
    Set KeywordLists(const Script& script, size_t count) {
        const std::vector<std::string> keywords = Keywords(script, count);
        return {"one co and one nc of " + std::to_string(count) + " " + script.name + " keywords",
                {{Matcher{"contextdata.search", "co", keywords}}, {Matcher{"contextdata.search", "nc", keywords}}},
                {}};
    }

    // `count` rules of one "co" keyword of `script` each.
    Set RuleAKeyword(const Script& script, size_t count) {
        Set set{std::to_string(count) + " rules of one " + script.name + " keyword each", {}, {}};
        for (const std::string& keyword : Keywords(script, count)) {
            set.rules.push_back({Matcher{"contextdata.search", "co", {keyword}}});
        }
        return set;
    }

    // `count` rules of `shape` on "contextdata.url", each with a word of its
    // own.
    Set RuleAWord(const Shape& shape, size_t count) {
        std::vector<std::string> words;
        for (size_t i = 0; i < count; ++i) {
            words.push_back(words_.Word(4, 10));
        }
        return RulesOfWords("contextdata.url", shape, words);
    }

    // `count` rules of `op` and two words of their own: "X|Y".
    Set TwoWords(const std::string& op, size_t count) {
        Set set{std::to_string(count) + " rules " + op + " X|Y", {}, {}};
        for (size_t i = 0; i < count; ++i) {
            set.rules.push_back({Matcher{"contextdata.url", op, {words_.Word(4, 10) + "|" + words_.Word(4, 10)}}});
        }
        return set;
    }

    // Every shape above but SHOP_PATH and SHOP_GAP with `keywords` keywords a list and
    // `rules` rules a set.
    std::vector<Set> All(size_t keywords, size_t rules) {
        std::vector<Set> sets;
        for (const Script& script : {CHINESE, CYRILLIC, KATAKANA}) {
            sets.push_back(KeywordLists(script, keywords));
        }
        sets.push_back(RuleAKeyword(CHINESE, rules));
        for (const Shape& shape : {DOMAIN_NAME, CART_ACTION, PHONE_MODEL, USER_AGENT, CARD_NUMBER}) {
            sets.push_back(RuleAWord(shape, rules));
        }
        sets.push_back(TwoWords("sw", rules));
        sets.push_back(TwoWords("ew", rules));
        return sets;
    }

    // The sets whose patterns weigh on memory, at a `share` of their size (1
    // for the full sizes), with their values: 1,000 rules of SHOP_PATH and 1,000
    // of SHOP_GAP on "url", and the mix of 4,000 rules over seven keys.
    static std::vector<Set> MemorySets(size_t share) {
        OrdinaryRules generator(29);
        const auto word = [&generator](size_t i) { return generator.Word(4, 8) + std::to_string(i); };
        std::vector<std::string> words;
        for (size_t i = 0; i < 1000 / share; ++i) {
            words.push_back(word(i));
        }
        Set paths = RulesOfWords("url", SHOP_PATH, words);
        Set gaps = RulesOfWords("url", SHOP_GAP, words);
        for (size_t i = 0; i < words.size(); i += 100 / share) {
            const std::string& x = words[i];
            paths.values.push_back("https://www.shop.example.com/" + x + "/" + std::to_string(1000 + i));
            paths.values.push_back("http://shop.example.com/" + x + "/");
            paths.values.push_back("see https://shop.example.com/" + x + "/7");
            gaps.values.push_back("https://shop.example.com/a/b/" + x + "?q=1");
            gaps.values.push_back("shop.example.com" + x);
        }
        return {paths, gaps, Mix(4000 / share, 160 / share, word)};
    }

    // `count` values of `length` bytes or fewer: pieces of the texts of
    // `set`'s matchers (their characters without the regular expressions'
    // own) among words, digits and letters of the keywords' scripts.
    std::vector<std::string> Values(const Set& set, size_t count, size_t length) {
        std::vector<Matcher> matchers;
        for (const auto& rule : set.rules) {
            matchers.insert(matchers.end(), rule.begin(), rule.end());
        }
        std::vector<std::string> values;
        for (size_t i = 0; i < count; ++i) {
            std::string value;
            while (value.size() + 64 < length) {
                const Matcher& matcher = matchers[random_() % matchers.size()];
                const std::string& text = matcher.candidates[random_() % matcher.candidates.size()];
                switch (random_() % 4) {
                    case 0:
                        value += words_.Word(2, 8) + (random_() % 2 == 0 ? "_" : ".");
                        break;
                    case 1:
                        value += Keyword(random_() % 2 == 0 ? CHINESE : CYRILLIC);
                        break;
                    default:
                        value += Plain(text);
                }
                if (length <= 100 && random_() % 2 == 0) {
                    break;
                }
            }
            values.push_back(value);
        }
        return values;
    }

    // The rules of `set` when each has one matcher (the sets of All).
    static std::vector<Matcher> OneMatcherEach(const Set& set) {
        std::vector<Matcher> matchers;
        for (const auto& rule : set.rules) {
            matchers.push_back(rule.front());
        }
        return matchers;
    }

private:
    // A rule of `shape` on `key` for each of `words`.
    static Set RulesOfWords(const std::string& key, const Shape& shape, const std::vector<std::string>& words) {
        Set set{std::to_string(words.size()) + " rules " + shape.op + " " + shape.before + "X" + shape.after, {}, {}};
        for (const std::string& word : words) {
            set.rules.push_back({Matcher{key, shape.op, {shape.before + word + shape.after}}});
        }
        return set;
    }

    // The mix of `count` rules over seven keys: the shapes owners write, a
    // fifth of the rules of two matchers; with values every `values_every`
    // rules. `word(i)` makes the i-th rule's word.
    template <typename Word>
    static Set Mix(size_t count, size_t values_every, const Word& word) {
        const char* const keys[] = {"url", "page", "action", "search", "category", "referrer", "agent"};
        const char* const han[] = {"\u8d2d\u7269", "\u624b\u673a", "\u5973\u88c5", "\u6298\u6263"};
        const char* const cyrillic[] = {"\u043a\u0443\u043f\u0438\u0442\u044c", "\u0441\u043a\u0438\u0434\u043a\u0430"};
        const Shape shapes[] = {DOMAIN_NAME, CART_ACTION, SHOP_PATH, SHOP_GAP, USER_AGENT, CARD_NUMBER};
        Set mix{std::to_string(count) + " rules over seven keys", {}, {}};
        std::mt19937 random(31);
        for (size_t i = 0; i < count; ++i) {
            const std::string x = word(i);
            const std::string key = keys[random() % 7];
            std::vector<Matcher> rule;
            for (size_t m = 0; m < (i % 5 == 0 ? 2u : 1u); ++m) {
                const size_t pick = random() % 9;
                if (pick == 0) {
                    rule.push_back({key, "co", {std::string(han[random() % 4]) + x}});
                } else if (pick == 1) {
                    rule.push_back({key, "nc", {std::string(cyrillic[random() % 2]) + x}});
                } else if (pick < 8) {
                    const Shape& shape = shapes[pick - 2];
                    rule.push_back({key, shape.op, {shape.before + x + shape.after}});
                } else {
                    rule.push_back({key, random() % 2 == 0 ? "sw" : "ew", {x + "|" + word(i)}});
                }
            }
            mix.rules.push_back(rule);
            if (i % values_every == 0) {
                mix.values.push_back("https://www.shop.example.com/" + x + "/12?add_" + x + "_to_cart");
                mix.values.push_back("add_" + x + "_to_cart");
                mix.values.push_back(x + ".com crawler");
                mix.values.push_back(std::string("\xe8\xb4\xad\xe7\x89\xa9") + x);
            }
        }
        return mix;
    }

    static void AppendUtf8(uint32_t code, std::string& out) {
        if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
        } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (code & 0x3F));
    }

    // A text as a value may hold it: the words of its alternations, one
    // picked, without the regular expressions' own characters.
    std::string Plain(const std::string& text) {
        std::vector<std::string> branches(1);
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\') {
                // An escaped character as itself; "\\d" or "\\." written for
                // JSON take two backslashes.
                while (i + 1 < text.size() && text[i + 1] == '\\') {
                    ++i;
                }
                if (i + 1 < text.size()) {
                    branches.back() += text[++i];
                }
            } else if (c == '|') {
                branches.emplace_back();
            } else if (c == '(' || c == ')') {
                continue;
            } else if (c == '[' || c == '{') {
                const size_t close = text.find(c == '[' ? ']' : '}', i);
                i = close == std::string::npos ? text.size() : close;
                if (c == '[') {
                    branches.back() += "1234567890123456";
                }
            } else if (c != '^' && c != '$' && c != '?' && c != '*' && c != '+') {
                branches.back() += c;
            }
        }
        return branches[random_() % branches.size()];
    }

    std::mt19937 random_;
    OrdinaryRules words_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

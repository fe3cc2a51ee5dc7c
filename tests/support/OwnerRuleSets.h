// Rule sets of the shapes owners write beside the mix of OrdinaryRules:
// keyword lists in other scripts (Chinese, Cyrillic, katakana), a rule a
// keyword, domains, cart actions, alternations of words, user agents, card
// numbers, and "sw"/"ew" of two words; with values of up to 10,000
// characters that hold some of what they look for. Each set has a label and
// is made for a number of keywords or rules.
//
// Deterministic for a seed; used on one thread.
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

    // One rule set: what it is, and its rules (one matcher each).
    struct Set {
        std::string label;
        std::vector<Matcher> rules;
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
                {Matcher{"contextdata.search", "co", keywords}, Matcher{"contextdata.search", "nc", keywords}}};
    }

    // `count` rules of one "co" keyword of `script` each.
    Set RuleAKeyword(const Script& script, size_t count) {
        Set set{std::to_string(count) + " rules of one " + script.name + " keyword each", {}};
        for (const std::string& keyword : Keywords(script, count)) {
            set.rules.push_back(Matcher{"contextdata.search", "co", {keyword}});
        }
        return set;
    }

    // `count` rules of `op` and the text `before` + a word of its own +
    // `after` each (a rules file's JSON string contents).
    Set RuleAWord(const std::string& op, const std::string& before, const std::string& after, size_t count) {
        Set set{std::to_string(count) + " rules " + op + " " + before + "X" + after, {}};
        for (size_t i = 0; i < count; ++i) {
            set.rules.push_back(Matcher{"contextdata.url", op, {before + words_.Word(4, 10) + after}});
        }
        return set;
    }

    // `count` rules of `op` and two words of their own: "X|Y".
    Set TwoWords(const std::string& op, size_t count) {
        Set set{std::to_string(count) + " rules " + op + " X|Y", {}};
        for (size_t i = 0; i < count; ++i) {
            set.rules.push_back(Matcher{"contextdata.url", op, {words_.Word(4, 10) + "|" + words_.Word(4, 10)}});
        }
        return set;
    }

    // Every shape above with `keywords` keywords a list and `rules` rules
    // a set.
    std::vector<Set> All(size_t keywords, size_t rules) {
        std::vector<Set> sets;
        for (const Script& script : {CHINESE, CYRILLIC, KATAKANA}) {
            sets.push_back(KeywordLists(script, keywords));
        }
        sets.push_back(RuleAKeyword(CHINESE, rules));
        sets.push_back(RuleAWord("co", "(www\\\\.)?", "\\\\.com", rules));
        sets.push_back(RuleAWord("co", "^(add|remove)_", "_to_cart$", rules));
        sets.push_back(RuleAWord("co", "(a|b|iphone", ")", rules));
        sets.push_back(RuleAWord("nc", "(bot|crawler|spider|", ")", rules));
        sets.push_back(RuleAWord("nc", "[0-9]{16}|", "", rules));
        sets.push_back(TwoWords("sw", rules));
        sets.push_back(TwoWords("ew", rules));
        return sets;
    }

    // `count` values of `length` bytes or fewer: pieces of the set's texts
    // (their characters without the regular expressions' own) among words,
    // digits and letters of the keywords' scripts.
    std::vector<std::string> Values(const Set& set, size_t count, size_t length) {
        std::vector<std::string> values;
        for (size_t i = 0; i < count; ++i) {
            std::string value;
            while (value.size() + 64 < length) {
                const Matcher& rule = set.rules[random_() % set.rules.size()];
                const std::string& text = rule.candidates[random_() % rule.candidates.size()];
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

private:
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

// Rule sets as application owners write them, for the tests and benchmarks
// of the rules' patterns: matchers on a few keys with texts of 10 to 40
// characters made of words, paths and dots (some "." unescaped, reading any
// character; some with a class, a repeat or an alternation), about 45 % co,
// 15 % sw, 12 % ew, 8 % nc and 20 % eq; keyword lists; and values under 80
// characters that hold much of what the rules look for.
//
// Deterministic for a seed; used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace Testing {

class OrdinaryRules {
public:
    // One matcher: its key, operator and candidates.
    struct Matcher {
        std::string key;
        std::string op;
        std::vector<std::string> candidates;
    };

    explicit OrdinaryRules(uint32_t seed) : random_(seed) {}

    // A word of `least` to `most` lower-case letters.
    std::string Word(size_t least, size_t most) {
        std::string word;
        const size_t length = least + random_() % (most - least + 1);
        for (size_t i = 0; i < length; ++i) {
            word += static_cast<char>('a' + random_() % 26);
        }
        return word;
    }

    // A pattern's text, as the rules file holds it (one JSON string's
    // content, so a regular expression's "\" is written "\\").
    std::string Text() {
        static const char* const separators[] = {"/", "/", "-", "_", "\\\\.", "."};
        const size_t target = 10 + random_() % 31;
        std::string text = Word(3, 9);
        while (text.size() < target) {
            text += separators[random_() % 6] + Word(3, 9);
        }
        switch (random_() % 12) {
            case 0:
                return text + "[0-9]+";
            case 1:
                return Prefix(text, 8) + ".*" + Word(4, 8);
            case 2:
                return text + "|" + Word(5, 12);
            case 3:
                return Prefix(text, 12) + "[a-z]{2,4}";
            default:
                return text;
        }
    }

    // The text's first `length` characters, without an escape cut in two.
    static std::string Prefix(const std::string& text, size_t length) {
        std::string prefix = text.substr(0, length);
        while (!prefix.empty() && prefix.back() == '\\') {
            prefix.pop_back();
        }
        return prefix;
    }

    Matcher Rule() {
        static const char* const keys[] = {"action", "state", "contextdata.page", "contextdata.url"};
        const uint32_t pick = random_() % 100;
        const char* op = pick < 45 ? "co" : pick < 60 ? "sw" : pick < 72 ? "ew" : pick < 80 ? "nc" : "eq";
        return Matcher{keys[random_() % 4], op, {Text()}};
    }

    std::vector<Matcher> Rules(size_t count) {
        std::vector<Matcher> rules;
        for (size_t i = 0; i < count; ++i) {
            rules.push_back(Rule());
        }
        return rules;
    }

    // Values under 80 characters, many holding what some rule looks for.
    std::vector<std::string> Values(const std::vector<Matcher>& rules, size_t count) {
        std::vector<std::string> values;
        for (size_t i = 0; i < count; ++i) {
            std::string value;
            while (value.size() < 60) {
                const std::string& text = rules[random_() % rules.size()].candidates.front();
                std::string plain;
                for (const char c : text) {
                    if (c != '\\' && c != '[' && c != ']' && c != '+' && c != '*' && c != '|' && c != '{' &&
                        c != '}') {
                        plain += c;
                    }
                }
                value += random_() % 3 == 0 ? Word(2, 6) : plain.substr(random_() % 3);
            }
            values.push_back(value.substr(0, 79));
        }
        return values;
    }

    // The JSON of a matcher (its candidates are JSON strings' contents).
    static std::string DefinitionJson(const Matcher& matcher) {
        std::string values;
        for (const std::string& candidate : matcher.candidates) {
            values += (values.empty() ? "\"" : ",\"") + candidate + "\"";
        }
        return R"({"key":")" + matcher.key + R"(","matcher":")" + matcher.op + R"(","values":[)" + values + "]}";
    }

    // The JSON of a matcher's condition.
    static std::string ConditionJson(const Matcher& matcher) {
        return R"({"type":"matcher","definition":)" + DefinitionJson(matcher) + "}";
    }

    // A rules file of one rule a matcher, each with a postback of its own.
    static std::string RulesFile(const std::vector<Matcher>& matchers) {
        std::string rules;
        for (size_t i = 0; i < matchers.size(); ++i) {
            rules += (i == 0 ? "" : ",") + std::string(R"({"condition":)") + ConditionJson(matchers[i]) +
                     R"(,"consequences":[{"id":"r)" + std::to_string(i) +
                     R"(","type":"pb","detail":{"templateurl":"https://127.0.0.1/pb?r=)" + std::to_string(i) +
                     R"("}}]})";
        }
        return R"({"rules":[)" + rules + "]}";
    }

private:
    std::mt19937 random_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

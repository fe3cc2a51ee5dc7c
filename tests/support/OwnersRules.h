// Rule sets as owners write them, generated apart from OrdinaryRules: the
// patterns of one shape a rule, each with a text of its own (1,000 "sw" of
// "https?://(www\\.)?shop\\.example\\.com/X/[0-9]+", 1,000
// "shop\\.example\\.com/.*X"), and a mix of the shapes owners write over
// seven keys (4,000 rules, a fifth of two matchers, "nc", UTF-8), each with
// values that hold and miss what they look for. `share` divides the counts
// (1 for the full sizes).
//
// Deterministic; used on one thread.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "support/OrdinaryRules.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// A rule set: its rules (the matchers of each, as an "and" group holds
// them), and values to search.
struct OwnersSet {
    const char* label;
    std::vector<std::vector<OrdinaryRules::Matcher>> rules;
    std::vector<std::string> values;
};

inline std::vector<OwnersSet> OwnersSets(size_t share) {
    OrdinaryRules generator(29);
    const auto word = [&generator](size_t i) { return generator.Word(4, 8) + std::to_string(i); };
    OwnersSet paths{"sw https?://(www\\.)?shop\\.example\\.com/X/[0-9]+", {}, {}};
    OwnersSet gaps{"shop\\.example\\.com/.*X", {}, {}};
    for (size_t i = 0; i < 1000 / share; ++i) {
        const std::string x = word(i);
        paths.rules.push_back({{"url", "sw", {R"(https?://(www\\.)?shop\\.example\\.com/)" + x + "/[0-9]+"}}});
        gaps.rules.push_back({{"url", "co", {R"(shop\\.example\\.com/.*)" + x}}});
        if (i % (100 / share) == 0) {
            paths.values.push_back("https://www.shop.example.com/" + x + "/" + std::to_string(1000 + i));
            paths.values.push_back("http://shop.example.com/" + x + "/");
            paths.values.push_back("see https://shop.example.com/" + x + "/7");
            gaps.values.push_back("https://shop.example.com/a/b/" + x + "?q=1");
            gaps.values.push_back("shop.example.com" + x);
        }
    }
    // The mix: seven keys, the shapes owners write, a fifth of the rules of
    // two matchers.
    const char* const keys[] = {"url", "page", "action", "search", "category", "referrer", "agent"};
    const char* const han[] = {"\u8d2d\u7269", "\u624b\u673a", "\u5973\u88c5", "\u6298\u6263"};
    const char* const cyrillic[] = {"\u043a\u0443\u043f\u0438\u0442\u044c", "\u0441\u043a\u0438\u0434\u043a\u0430"};
    OwnersSet mix{"4,000 rules over seven keys", {}, {}};
    std::mt19937 random(31);
    for (size_t i = 0; i < 4000 / share; ++i) {
        const std::string x = word(i);
        const std::string key = keys[random() % 7];
        std::vector<OrdinaryRules::Matcher> rule;
        for (size_t m = 0; m < (i % 5 == 0 ? 2u : 1u); ++m) {
            switch (random() % 9) {
                case 0: rule.push_back({key, "co", {std::string(han[random() % 4]) + x}}); break;
                case 1: rule.push_back({key, "nc", {std::string(cyrillic[random() % 2]) + x}}); break;
                case 2: rule.push_back({key, "co", {R"((www\\.)?)" + x + R"(\\.com)"}}); break;
                case 3: rule.push_back({key, "co", {"^(add|remove)_" + x + "_to_cart$"}}); break;
                case 4: rule.push_back({key, "sw", {R"(https?://(www\\.)?shop\\.example\\.com/)" + x + "/[0-9]+"}}); break;
                case 5: rule.push_back({key, "co", {R"(shop\\.example\\.com/.*)" + x}}); break;
                case 6: rule.push_back({key, "nc", {"(bot|crawler|spider|" + x + ")"}}); break;
                case 7: rule.push_back({key, "nc", {"[0-9]{16}|" + x}}); break;
                default: rule.push_back({key, random() % 2 == 0 ? "sw" : "ew", {x + "|" + word(i)}}); break;
            }
        }
        mix.rules.push_back(rule);
        if (i % (160 / share) == 0) {
            mix.values.push_back("https://www.shop.example.com/" + x + "/12?add_" + x + "_to_cart");
            mix.values.push_back("add_" + x + "_to_cart");
            mix.values.push_back(x + ".com crawler");
            mix.values.push_back(std::string("\xe8\xb4\xad\xe7\x89\xa9") + x);
        }
    }
    return {paths, gaps, mix};
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

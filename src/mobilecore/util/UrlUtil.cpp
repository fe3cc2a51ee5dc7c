#include "mobilecore/util/UrlUtil.h"

#include <vector>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

std::map<std::string, std::string> UrlUtil::ExtractQueryParameters(const std::string& query) {
    std::map<std::string, std::string> parameters;
    for (const std::string& part : StringUtils::Split(query, "&")) {
        if (part.empty()) {
            continue;
        }
        const std::vector<std::string> pieces = StringUtils::SplitWithLimit(part, "=", 2);
        if (pieces.size() == 2 && !pieces[0].empty() && !pieces[1].empty()) {
            parameters[pieces[0]] = pieces[1];
        }
    }
    return parameters;
}

}  // namespace QuorvaneRarodezirMobile

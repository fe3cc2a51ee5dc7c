#include "mobilecore/core/InternedName.h"

#include <stdexcept>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace InternedNameInternal {

std::string KeyFor(const std::string& name) {
    try {
        return StringUtils::ToLower(name);
    } catch (const std::range_error&) {
        std::string key = name;
        for (char& c : key) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return key;
    }
}

void WriteQuotedName(std::ostream& out, const std::string* name) {
    if (name == nullptr) {
        out << "null";
        return;
    }
    out << StringUtils::Quotify(*name);
}

}  // namespace InternedNameInternal
}  // namespace QuorvaneRarodezirMobile

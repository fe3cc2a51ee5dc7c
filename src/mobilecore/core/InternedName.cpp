/*
 * Turns names into registry keys, so that "Foo" and "FOO" both become "foo", and into debug text,
 * where a null pointer prints as bare null.
 */
#include "mobilecore/core/InternedName.h"

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace InternedNameInternal {

std::string KeyFor(const std::string& name) {
    return StringUtils::ToLowerLenient(name);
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

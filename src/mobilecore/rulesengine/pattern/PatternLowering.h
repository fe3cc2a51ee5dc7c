// PatternLowering: the text of a pattern operator's candidate as it is given
// to RE2. Event values are lowered before they are searched, and the patterns
// are compiled to ignore case; what a pattern matches literally is lowered
// the same way as the values, so that a character whose lower case lies
// outside what RE2 folds it with still meets its lowered self in the value.
// The rest of the pattern is its syntax and is kept as written: lowering it
// would turn "\D", "\W", "\S" and "\B" into their opposites, "\A" into a
// control character, and make "\pL", "\p{Greek}", "\Q", "(?U)" and
// "(?P<Name>" invalid.
//
// Stateless; any thread may call it.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class PatternLowering {
public:
    // `pattern` with its literal characters lowered as
    // StringUtils::ToLowerLenient lowers a value (by Unicode when the whole
    // pattern is valid UTF-8, else in its ASCII letters only): characters
    // outside and inside classes, and those quoted between "\Q" and "\E".
    // Kept as written: every escape with its letters, digits and braces
    // ("\D", "\x{41}", "\p{Greek}", "\PL"), POSIX class names ("[:alpha:]"),
    // flags ("(?U)", "(?i:") and group names ("(?P<Name>"). A text RE2 does
    // not parse is lowered the same way and stays one RE2 does not parse.
    static std::string LowerLiterals(const std::string& pattern);
};

}  // namespace QuorvaneRarodezirMobile

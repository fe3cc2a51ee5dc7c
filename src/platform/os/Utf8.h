// Checking that bytes are well-formed UTF-8, for the services that hand text read
// from files or received from servers to the core (which treats all text as UTF-8).
//
// Stateless: any thread may call it at any time.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

// True when `text` is well-formed UTF-8: no stray continuation bytes, no
// truncated or overlong sequences, no surrogates and nothing above U+10FFFF.
// The empty text is well-formed.
bool IsValidUtf8(const std::string& text);

}  // namespace QuorvaneRarodezirMobile

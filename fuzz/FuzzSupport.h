// What every fuzz target shares: reading fields out of the fuzzer's bytes,
// checking a property (a failed check aborts, which the fuzzer and the replay
// both report as a fault), a logging service that formats every message and
// drops it (so the log lines built from hostile input are exercised too).
// Targets that write files use the tests' TempDir ("support/TempDir.h").
//
// Each target is one program; it runs on one thread, so nothing here locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace Fuzz {

// Reads the fuzzer's bytes front to back as fields. Never fails: past the end
// every read gives an empty field or 0.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return offset_ >= size_; }

    // The next text field: the bytes up to a backslash that is followed by any
    // byte but another backslash (that pair ends the field and is dropped);
    // "\\" inside a field stands for one backslash. Every byte can appear in a
    // field, and hand-made seeds stay readable ("key\ value\ ...").
    std::string Text();

    // The next byte, or 0 at the end.
    uint8_t Byte();

    // Everything not read yet.
    std::string Rest();

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Writes the failed property with its detail to standard error and aborts.
[[noreturn]] void PropertyFailed(const char* file, int line, const char* condition, const std::string& detail);

// Installs, once per process, a logging service that drops every message, at
// the verbose level, so that every log line is formatted.
void InstallDroppingLog();

// Shows bytes as a quoted, escaped text for failure details.
std::string Shown(const std::string& bytes);

}  // namespace Fuzz
}  // namespace QuorvaneRarodezirMobile

// Aborts with the condition, the place and the streamed detail when the
// condition does not hold: FUZZ_CHECK(a == b, "a " << a << " b " << b).
#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::ostringstream fuzz_check_detail;                                                  \
            fuzz_check_detail << detail;                                                           \
            ::QuorvaneRarodezirMobile::Fuzz::PropertyFailed(__FILE__, __LINE__, #condition,        \
                                                            fuzz_check_detail.str());              \
        }                                                                                          \
    } while (false)

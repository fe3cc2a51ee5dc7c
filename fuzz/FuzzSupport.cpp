/*
 * Cuts a fuzzer's input into fields and gives the targets their failure and logging helpers. Text,
 * Byte and Rest advance one shared offset that never moves back, so the order of a target's calls
 * decides what each seed means.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace Fuzz {

namespace {

class FuzzDroppingLoggingService : public Object, public virtual LoggingServiceInterface {
public:
    void Debug(const std::string&, const std::string&) const override {}
    void Warning(const std::string&, const std::string&) const override {}
    void Error(const std::string&, const std::string&) const override {}
};

}  // namespace

std::string FuzzInput::Text() {
    std::string field;
    while (offset_ < size_) {
        const char c = static_cast<char>(data_[offset_++]);
        if (c != '\\') {
            field.push_back(c);
            continue;
        }
        if (offset_ < size_ && data_[offset_] == '\\') {
            field.push_back('\\');
            ++offset_;
            continue;
        }
        // A lone backslash: it and the byte after it end the field.
        if (offset_ < size_) {
            ++offset_;
        }
        break;
    }
    return field;
}

// The 0 given at the end looks like a real zero byte; only AtEnd tells them apart.
uint8_t FuzzInput::Byte() {
    return offset_ < size_ ? data_[offset_++] : 0;
}

std::string FuzzInput::Rest() {
    // Each advance is bounded by size_, so this subtraction cannot wrap; at the end it gives 0.
    std::string rest(reinterpret_cast<const char*>(data_) + offset_, size_ - offset_);
    offset_ = size_;
    return rest;
}

void PropertyFailed(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: property failed: %s\n  %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

void InstallDroppingLog() {
    // The static's initialiser runs on the first call only, so a target may call this for every
    // input.
    static const bool installed = [] {
        Log::SetLoggingService(std::make_shared<FuzzDroppingLoggingService>());
        Log::SetLogLevel(LoggingMode::VERBOSE_LOG);
        return true;
    }();
    (void)installed;
}

std::string Shown(const std::string& bytes) {
    return StringUtils::Quotify(bytes, 512);
}

}  // namespace Fuzz
}  // namespace QuorvaneRarodezirMobile

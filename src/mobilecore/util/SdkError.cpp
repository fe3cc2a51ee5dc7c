/*
 * Builds, converts and prints SdkError values and records where they were raised. A raise through
 * QRM_THROW first runs CurrentDebugInfo, which takes file name, line and stack trace, then builds
 * the error and hands it to Throw. Printing goes from ToString through StringUtils to the
 * ToStringImpl overloads here, and the member one follows the chain of inner errors. From gives a
 * foreign exception a dotted code that CodeIs can match by family. A counter per thread lets
 * StackTracesOnlyForDebugLines hold back the traces.
 */
#include "mobilecore/util/SdkError.h"

#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

SdkError::SdkError(std::string code, std::string message, DebugInfo debug_info)
    : code_(std::move(code)), message_(std::move(message)), debug_info_(std::move(debug_info)) {}

SdkError::SdkError(std::string code, std::string message, const SdkError& inner, DebugInfo debug_info)
    : code_(std::move(code)),
      inner_(std::make_shared<const SdkError>(inner)),
      message_(std::move(message)),
      debug_info_(std::move(debug_info)) {}

SdkError::SdkError(const SdkError& error, DebugInfo debug_info)
    : code_(error.code_), inner_(error.inner_), message_(error.message_), debug_info_(std::move(debug_info)) {}

SdkError::SdkError(SdkError&& other) noexcept
    : code_(std::move(other.code_)),
      inner_(std::move(other.inner_)),
      message_(std::move(other.message_)),
      debug_info_(std::move(other.debug_info_)) {
    // A moved-from string has unspecified content, and the line number, a plain integer, would
    // stay behind, so these are reset by hand. A moved-from shared_ptr is already null.
    other.code_.clear();
    other.message_.clear();
    other.debug_info_ = DebugInfo();
}

bool SdkError::GetInner(SdkError& inner) const {
    if (!inner_) {
        return false;
    }
    inner = *inner_;
    return true;
}

bool SdkError::CodeIs(const std::string& family) const {
    if (code_.size() == family.size()) {
        return code_ == family;
    }
    // The size test keeps the index in range, and the dot keeps the match to whole parts. For code
    // "std.bad_cast" and family "std.bad" the first 7 characters agree, but index 7 holds '_', so
    // the answer is false.
    return code_.size() > family.size() && code_.compare(0, family.size(), family) == 0 &&
           code_[family.size()] == '.';
}

std::string SdkError::ToString() const {
    return StringUtils::ToString(*this, ToStringOptions());
}

std::string SdkError::ToString(const ToStringOptions& options) const {
    return StringUtils::ToString(*this, options);
}

std::string SdkError::ToLogText() const {
    return message_ + " (" + code_ + ")";
}

void SdkError::ToStringImpl(std::ostream& out, const ToStringOptions& options) const {
    if (!options.pretty) {
        // Quotify has already added the quotes, and %q turns quoteStrings off so that they are not
        // added twice. The inner text goes through %q as well and so stands there as a nested
        // record, not as a quoted string; it is rendered with default options, not with the ones
        // passed in.
        out << StringUtils::FormatString(
            options, "{ class: \"SdkError\", code: %q, message: %q, debug_info: %s, inner: %q }",
            StringUtils::Quotify(code_), StringUtils::Quotify(message_), debug_info_,
            inner_ ? inner_->ToString() : std::string("null"));
        return;
    }
    const std::string& prefix = options.indent;
    out << "Code: " << code_;
    out << "\n" << prefix << "Message: " << message_;
    if (!debug_info_.file.empty()) {
        out << "\n" << prefix << "File: " << debug_info_.file;
        if (debug_info_.line_number != -1) {
            out << ":" << debug_info_.line_number;
        }
    }
    // Asking for the trace turns a captured one into text. Only its first line gets the prefix;
    // later lines keep their own layout.
    if (!debug_info_.GetStackTrace().empty()) {
        out << "\n" << prefix << "Stack Trace: \n" << prefix << debug_info_.GetStackTrace();
    }
    if (inner_) {
        out << "\n" << prefix << "Inner: \n";
        ToStringOptions innerOptions = options;
        // Four more spaces per level: with an empty indent the cause gets 4 and its own cause 8.
        innerOptions.indent = prefix + "    ";
        StringUtils::ToString(out, *inner_, innerOptions);
    }
}

SdkError SdkError::From(const std::exception& exception, const DebugInfo& debug_info) {
    // A class without a branch of its own takes the code of its nearest listed ancestor:
    // std::filesystem::filesystem_error gives "std.runtime_error.system_error". The codes follow
    // the class tree, so CodeIs("std.logic_error") also matches a length_error.
    const char* code = "std";
    if (dynamic_cast<const std::logic_error*>(&exception) != nullptr) {
        if (dynamic_cast<const std::domain_error*>(&exception) != nullptr) {
            code = "std.logic_error.domain_error";
        } else if (dynamic_cast<const std::invalid_argument*>(&exception) != nullptr) {
            code = "std.logic_error.invalid_argument";
        } else if (dynamic_cast<const std::length_error*>(&exception) != nullptr) {
            code = "std.logic_error.length_error";
        } else if (dynamic_cast<const std::out_of_range*>(&exception) != nullptr) {
            code = "std.logic_error.out_of_range";
        } else if (dynamic_cast<const std::future_error*>(&exception) != nullptr) {
            code = "std.logic_error.future_error";
        } else {
            code = "std.logic_error";
        }
    } else if (dynamic_cast<const std::runtime_error*>(&exception) != nullptr) {
        if (dynamic_cast<const std::system_error*>(&exception) != nullptr) {
            code = "std.runtime_error.system_error";
        } else if (dynamic_cast<const std::range_error*>(&exception) != nullptr) {
            code = "std.runtime_error.range_error";
        } else if (dynamic_cast<const std::overflow_error*>(&exception) != nullptr) {
            code = "std.runtime_error.overflow_error";
        } else if (dynamic_cast<const std::underflow_error*>(&exception) != nullptr) {
            code = "std.runtime_error.underflow_error";
        } else {
            code = "std.runtime_error";
        }
    } else if (dynamic_cast<const std::bad_cast*>(&exception) != nullptr) {
        code = "std.bad_cast";
    } else if (dynamic_cast<const std::bad_typeid*>(&exception) != nullptr) {
        code = "std.bad_typeid";
    } else if (dynamic_cast<const std::bad_exception*>(&exception) != nullptr) {
        code = "std.bad_exception";
    } else if (dynamic_cast<const std::bad_array_new_length*>(&exception) != nullptr) {
        // This class derives from bad_alloc, so it has to be tested before it; the other way round
        // this branch would never be reached.
        code = "std.bad_alloc.bad_array_new_length";
    } else if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) {
        code = "std.bad_alloc";
    } else if (dynamic_cast<const std::bad_weak_ptr*>(&exception) != nullptr) {
        code = "std.bad_weak_ptr";
    } else if (dynamic_cast<const std::bad_function_call*>(&exception) != nullptr) {
        code = "std.bad_function_call";
    }
    return SdkError(code, exception.what(), debug_info);
}

SdkError SdkError::From(const std::exception_ptr& exception, const DebugInfo& debug_info) {
    // Rethrowing gives access to the type behind the pointer, but is undefined for a null one,
    // hence the check. Null and exceptions of other types both end at the general error below.
    if (exception) {
        try {
            std::rethrow_exception(exception);
        } catch (const SdkError& error) {
            return error;
        } catch (const std::exception& standard) {
            return From(standard, debug_info);
        } catch (...) {
        }
    }
    return SdkError("general.unknown_exception", "An unknown exception occurred.", debug_info);
}

void ToStringImpl(std::ostream& out, const SdkError& error, const ToStringOptions& options) {
    error.ToStringImpl(out, options);
}

void ToStringImpl(std::ostream& out, const SdkError* error, const ToStringOptions& options) {
    if (error == nullptr) {
        out << "null";
    } else {
        error->ToStringImpl(out, options);
    }
}

void ToStringImpl(std::ostream& out, const std::shared_ptr<const SdkError>& error, const ToStringOptions& options) {
    ToStringImpl(out, error.get(), options);
}

void ToStringImpl(std::ostream& out, const DebugInfo& debug_info, const ToStringOptions& options) {
    out << StringUtils::FormatString(options,
                                     "{ class: \"DebugInfo\", file: %q, line_number: %s, stack_trace: %q }",
                                     StringUtils::Quotify(debug_info.file), debug_info.line_number,
                                     StringUtils::Quotify(debug_info.GetStackTrace()));
}

void Throw(SdkError error) {
    throw SdkError(std::move(error));
}

void Throw(const std::string& code, const std::string& message) {
    throw SdkError(code, message, DebugInfo());
}

void Throw(const std::string& code, const std::string& message, const SdkError& inner) {
    throw SdkError(code, message, inner, DebugInfo());
}

namespace GetCurrentDebugInfoPrivate {

// How many StackTracesOnlyForDebugLines live on this thread.
thread_local uint32_t traces_only_for_debug_lines = 0;

std::string GetCurrentStackTrace() {
    const auto service = SystemInfoServiceInterface::GetCurrentService();
    if (!service) {
        return std::string();
    }
    return service->GetCurrentStackTrace();
}

DebugInfo CurrentDebugInfo(const char* path, int32_t line_number) {
    // The file's name alone: where the kit's sources lay when it was built
    // says nothing to whoever reads the error, and stays out of log lines.
    const char* file = path;
    // The scan runs to the end so that the last separator of either kind wins: "a/b\c.cpp" gives
    // "c.cpp". A path without one is kept whole.
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            file = c + 1;
        }
    }
    // The counter comes first, so a thread without a guard does not ask for the log level here.
    // Leaving at this point spares the capture; file and line are still recorded.
    if (traces_only_for_debug_lines > 0 && !Log::Precheck(LoggingMode::DEBUG_LOG)) {
        return DebugInfo(file, line_number, std::string());
    }
    const auto service = SystemInfoServiceInterface::GetCurrentService();
    if (!service) {
        return DebugInfo(file, line_number, std::string());
    }
    // The shared_ptr from the capturer selects the DebugInfo constructor that puts off the text;
    // the string further down selects the one that stores it at once.
    if (const auto* capturer = dynamic_cast<const StackTraceCapturerInterface*>(service.get())) {
        return DebugInfo(file, line_number, capturer->CaptureStackTrace());
    }
    return DebugInfo(file, line_number, service->GetCurrentStackTrace());
}

}  // namespace GetCurrentDebugInfoPrivate

StackTracesOnlyForDebugLines::StackTracesOnlyForDebugLines() {
    // A count and not a flag, so the end of a nested guard leaves the outer one in force.
    ++GetCurrentDebugInfoPrivate::traces_only_for_debug_lines;
}

StackTracesOnlyForDebugLines::~StackTracesOnlyForDebugLines() {
    // This has to run on the constructor's thread: on another, the unsigned counter could go from
    // 0 to 4294967295 and hold back traces there.
    --GetCurrentDebugInfoPrivate::traces_only_for_debug_lines;
}

}  // namespace QuorvaneRarodezirMobile

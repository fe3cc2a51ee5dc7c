// SdkError: the kit's one error type, thrown by value or returned inside an
// Expected. It carries a lower-case dotted code ("family.reason[.detail]"), a
// message, the location it was raised at (DebugInfo) and optionally the error
// that caused it. Standard exceptions are turned into an SdkError by From,
// whose code names the standard class ("std.logic_error.out_of_range").
//
// A plain value: copies share the (immutable) inner error, so copies may live
// on different threads; a single error is not changed from two threads.
//
// Raise sites throw with QRM_THROW(code, message), which records the file's
// base name, the line and the stack trace of the current system-info service
// (empty when none is installed). A service that can capture the frames alone
// (the native one) hands over a CapturedStackTrace, which is turned into text
// only when the error is printed, so a raise that is caught and handled pays
// for the frames and never for their symbols.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

// A stack trace taken where an error was raised, turned into text only when
// it is first read. Immutable once made, as far as its callers see: any thread
// may read it, copies of an error share it.
class CapturedStackTrace {
public:
    virtual ~CapturedStackTrace() = default;
    // The frames as text; made by the first call, the same text afterwards.
    virtual const std::string& GetText() const = 0;
};

// Implemented by a system-info service that can capture a stack trace without
// symbolizing it; QRM_THROW then records the capture instead of the text.
class StackTraceCapturerInterface {
public:
    virtual ~StackTraceCapturerInterface() = default;
    // The calling thread's frames; never null.
    virtual std::shared_ptr<const CapturedStackTrace> CaptureStackTrace() const = 0;
};

// Where an error was raised. The default value (empty file, line -1, empty
// stack trace) stands for an unknown location.
struct DebugInfo {
    DebugInfo() = default;
    DebugInfo(std::string file, int32_t line_number, std::string stack_trace)
        : file(std::move(file)), line_number(line_number), stack_trace_(std::move(stack_trace)) {}
    // The stack trace is made text when GetStackTrace is first called.
    DebugInfo(std::string file, int32_t line_number, std::shared_ptr<const CapturedStackTrace> captured)
        : file(std::move(file)), line_number(line_number), captured_(std::move(captured)) {}

    // The stack trace as text; empty when unknown.
    const std::string& GetStackTrace() const { return captured_ ? captured_->GetText() : stack_trace_; }

    std::string file;
    int32_t line_number = -1;

private:
    std::string stack_trace_;
    std::shared_ptr<const CapturedStackTrace> captured_;
};

class SdkError {
public:
    SdkError() = default;
    SdkError(std::string code, std::string message, DebugInfo debug_info);
    SdkError(std::string code, std::string message, const SdkError& inner, DebugInfo debug_info);
    // A copy of `error` (sharing its inner error) raised at another location.
    SdkError(const SdkError& error, DebugInfo debug_info);
    SdkError(const SdkError& other) = default;
    // Leaves `other` empty.
    SdkError(SdkError&& other) noexcept;
    SdkError& operator=(const SdkError& other) = default;

    const std::string& GetCode() const { return code_; }
    const std::string& GetMessage() const { return message_; }
    const DebugInfo& GetDebugInfo() const { return debug_info_; }

    bool HasInner() const { return inner_ != nullptr; }
    // Copies the inner error into `inner` and returns true; returns false and
    // leaves `inner` untouched when there is none.
    bool GetInner(SdkError& inner) const;

    // Whether the code is `family` or lies below it ("std.logic_error.out_of_range"
    // is in "std.logic_error" and "std", not in "std.logic").
    bool CodeIs(const std::string& family) const;

    // The error's text through the guarded StringUtils::ToString. With
    // options.pretty, labelled lines ("Code: ...", "Message: ...", ...);
    // otherwise a one-line record.
    std::string ToString() const;
    std::string ToString(const ToStringOptions& options) const;

    // The error as warning and error lines show it to an application's
    // developer: "<message> (<code>)". Where it was raised (a file of the
    // kit's sources, a stack trace) is left to ToString and the debug level.
    std::string ToLogText() const;
    void ToStringImpl(std::ostream& out, const ToStringOptions& options) const;

    // The error for a standard exception: its text as message, the code by its
    // dynamic type ("std" for a class not listed).
    static SdkError From(const std::exception& exception, const DebugInfo& debug_info);
    // An SdkError is returned unchanged (with its own debug info); a standard
    // exception is converted as above; anything else gives
    // "general.unknown_exception" "An unknown exception occurred.".
    static SdkError From(const std::exception_ptr& exception, const DebugInfo& debug_info);

private:
    std::string code_;
    std::shared_ptr<const SdkError> inner_;
    std::string message_;
    DebugInfo debug_info_;
};

void ToStringImpl(std::ostream& out, const SdkError& error, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, const SdkError* error, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, const std::shared_ptr<const SdkError>& error, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, const DebugInfo& debug_info, const ToStringOptions& options);

[[noreturn]] void Throw(SdkError error);
// These carry the default (unknown) location; raise sites use QRM_THROW.
[[noreturn]] void Throw(const std::string& code, const std::string& message);
[[noreturn]] void Throw(const std::string& code, const std::string& message, const SdkError& inner);

namespace GetCurrentDebugInfoPrivate {
// The current system-info service's stack trace; empty when none is installed.
std::string GetCurrentStackTrace();
// The DebugInfo of the file named by `path` (its base name, without the
// folders it was built in) and `line_number`, with the current system-info
// service's stack trace: captured to be symbolized later when the service can,
// as text otherwise, empty when no service is installed (or while a
// StackTracesOnlyForDebugLines lives on this thread and debug lines are off).
DebugInfo CurrentDebugInfo(const char* path, int32_t line_number);
}  // namespace GetCurrentDebugInfoPrivate

// While one lives, the errors raised on its thread carry their stack trace
// only when the log level lets debug lines through. Made by work that raises
// and handles an error for each bad item of a large input (a rules load for
// each bad element of a downloaded file), whose errors are logged a few times
// at the higher levels, and where capturing the trace would cost more than
// the rest of the raise. It belongs to the thread that made it; they nest.
class StackTracesOnlyForDebugLines {
public:
    StackTracesOnlyForDebugLines();
    ~StackTracesOnlyForDebugLines();
    StackTracesOnlyForDebugLines(const StackTracesOnlyForDebugLines&) = delete;
    StackTracesOnlyForDebugLines& operator=(const StackTracesOnlyForDebugLines&) = delete;
};

}  // namespace QuorvaneRarodezirMobile

// The DebugInfo of the line it stands on.
#define QRM_CURRENT_DEBUG_INFO() \
    ::QuorvaneRarodezirMobile::GetCurrentDebugInfoPrivate::CurrentDebugInfo(__FILE__, __LINE__)

// Throws an SdkError raised at this line.
#define QRM_THROW(code, message) \
    ::QuorvaneRarodezirMobile::Throw(::QuorvaneRarodezirMobile::SdkError((code), (message), QRM_CURRENT_DEBUG_INFO()))

// Throws an SdkError raised at this line, caused by `inner`.
#define QRM_THROW_INNER(code, message, inner)                                                                      \
    ::QuorvaneRarodezirMobile::Throw(                                                                              \
        ::QuorvaneRarodezirMobile::SdkError((code), (message), (inner), QRM_CURRENT_DEBUG_INFO()))

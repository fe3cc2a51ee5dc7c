/*
 * Checks the SDK's error value: how it is built, copied, nested, turned into text, converted from
 * standard exceptions and thrown. Much of this builds errors directly from a code, a message and
 * debug info, then compares getters or the exact text. The raise-site tests follow another path: a
 * system-info service is installed first, the throwing macro asks it for a stack trace, and the
 * caught error is examined. That service is shared state, so the fixture clears it after each
 * test.
 */
#include "mobilecore/util/SdkError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "support/FakeSystemInfoService.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Derives straight from std::exception, so no narrower standard type fits it and the conversion
// has to fall back to the bare code "std".
struct CustomException : std::exception {
    const char* what() const noexcept override { return "custom"; }
};
// A logic_error that is none of the library's own subclasses. Its code must stop at the family
// name, "std.logic_error", while the message still comes from what().
struct CustomLogicError : std::logic_error {
    CustomLogicError() : std::logic_error("custom logic") {}
};
struct CustomRuntimeError : std::runtime_error {
    CustomRuntimeError() : std::runtime_error("custom runtime") {}
};

class SdkErrorTest : public ::testing::Test {
protected:
    // Runs even when an assertion has ended the test body early, so a service installed by one
    // test cannot supply stack traces to the next.
    void TearDown() override { SystemInfoServiceInterface::SetCurrentService(nullptr); }
};

// A code belongs to a family when it equals the family or continues it after a dot. A plain prefix
// test would not do: "std.logic_errors" begins with "std.logic_error" and
// "std.logic_error.out_of_range" begins with "std.logic", yet both rows expect false. The relation
// runs one way, so "std" is not in "std.logic_error", and the empty family matches the empty code
// but not "std".
TEST_F(SdkErrorTest, CodeIs) {
    struct Row {
        std::string code;
        std::string family;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"std.logic_error", "std.logic_error", true},
        {"std.logic_error.out_of_range", "std.logic_error", true},
        {"std.logic_error.out_of_range", "std", true},
        {"std.runtime_error", "std.logic_error", false},
        {"std.logic_errors", "std.logic_error", false},
        {"std.logic_error.out_of_range", "std.logic", false},
        {"std", "std.logic_error", false},
        {"", "", true},
        {"std", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code + " in " + row.family);
        EXPECT_EQ(row.expected, SdkError(row.code, "m", DebugInfo()).CodeIs(row.family));
    }
}

TEST_F(SdkErrorTest, ConstructionCopyAndMove) {
    // A default error has empty texts, no inner error and line number -1, the value that stands
    // for "no line".
    const SdkError empty;
    EXPECT_EQ("", empty.GetCode());
    EXPECT_EQ("", empty.GetMessage());
    EXPECT_FALSE(empty.HasInner());
    EXPECT_EQ(-1, empty.GetDebugInfo().line_number);

    const SdkError cause("general.unexpected", "cause", DebugInfo("c.cpp", 3, "trace"));
    const SdkError error("general.invalid_argument", "outer", cause, DebugInfo("o.cpp", 9, ""));
    EXPECT_TRUE(error.HasInner());
    // The output argument starts with recognisable content, so the checks below can tell whether
    // GetInner really replaced it.
    SdkError inner("x", "untouched", DebugInfo());
    EXPECT_TRUE(error.GetInner(inner));
    EXPECT_EQ("cause", inner.GetMessage());
    EXPECT_EQ("c.cpp", inner.GetDebugInfo().file);
    SdkError untouched("x", "untouched", DebugInfo());
    // With no inner error, GetInner returns false and leaves the caller's object as it was.
    // Callers may therefore preset a fallback value.
    EXPECT_FALSE(cause.GetInner(untouched));
    EXPECT_EQ("untouched", untouched.GetMessage());

    // This constructor keeps the code and the inner error of its source and replaces only where
    // the error is said to have come from.
    const SdkError relocated(error, DebugInfo("r.cpp", 1, "t"));
    EXPECT_EQ("general.invalid_argument", relocated.GetCode());
    EXPECT_EQ("r.cpp", relocated.GetDebugInfo().file);
    EXPECT_TRUE(relocated.HasInner());

    SdkError copy = error;
    EXPECT_EQ(error.ToString(), copy.ToString());
    // The moved-from object is read on purpose below. The type promises more than the usual "valid
    // but unspecified" state: code, message, file and inner error must all be empty afterwards.
    SdkError moved(std::move(copy));
    EXPECT_EQ(error.ToString(), moved.ToString());
    EXPECT_EQ("", copy.GetCode());
    EXPECT_EQ("", copy.GetMessage());
    EXPECT_FALSE(copy.HasInner());
    EXPECT_EQ("", copy.GetDebugInfo().file);

    SdkError assigned;
    assigned = error;
    EXPECT_EQ(error.ToString(), assigned.ToString());
}

TEST_F(SdkErrorTest, SingleLineText) {
    // The quotes in the message must come out escaped, because the text wraps each string in
    // quotes. Missing debug info is still written in full, with an empty file and line -1, and a
    // missing inner error is written as null.
    const SdkError plain("general.invalid_argument", "bad \"x\"", DebugInfo());
    EXPECT_EQ(
        "{ class: \"SdkError\", code: \"general.invalid_argument\", message: \"bad \\\"x\\\"\", debug_info: { class: "
        "\"DebugInfo\", file: \"\", line_number: -1, stack_trace: \"\" }, inner: null }",
        plain.ToString());
    // The line feed in the trace has to appear as a backslash and an n, or the text would no
    // longer fit on one line. The inner error is embedded exactly as its own ToString gives it, so
    // its quotes are escaped once and not a second time for the nesting.
    const SdkError outer("a.b", "m", plain, DebugInfo("f.cpp", 12, "s\nt"));
    EXPECT_EQ(
        "{ class: \"SdkError\", code: \"a.b\", message: \"m\", debug_info: { class: \"DebugInfo\", file: "
        "\"f.cpp\", line_number: 12, stack_trace: \"s\\nt\" }, inner: " +
            plain.ToString() + " }",
        outer.ToString());
    // The one-line text is the same when rendered as a formatter argument.
    EXPECT_EQ("<" + outer.ToString() + ">", StringUtils::FormatString("<%s>", outer));
}

TEST_F(SdkErrorTest, MultiLineText) {
    struct Row {
        const char* name;
        SdkError error;
        std::string indent;
        std::string expected;
    };
    const SdkError inner("in.code", "inner message", DebugInfo("i.cpp", 4, ""));
    // The indent goes before each line after the first, so "Code:" starts at the margin. A stack
    // trace is copied as it is: its own line feeds get no indent, which is why "#0 main" stands at
    // the margin after a lone "> ". An inner error restarts at the margin with its code, and its
    // further lines are indented four blanks more than the outer ones: two blanks become six.
    const std::vector<Row> rows = {
        {"code and message only", SdkError("a.b", "msg", DebugInfo()), "", "Code: a.b\nMessage: msg"},
        {"file without a line", SdkError("a.b", "msg", DebugInfo("f.cpp", -1, "")), "",
         "Code: a.b\nMessage: msg\nFile: f.cpp"},
        {"file and line", SdkError("a.b", "msg", DebugInfo("f.cpp", 0, "")), "",
         "Code: a.b\nMessage: msg\nFile: f.cpp:0"},
        {"stack trace", SdkError("a.b", "msg", DebugInfo("", 5, "\n#0 main")), "> ",
         "Code: a.b\n> Message: msg\n> Stack Trace: \n> \n#0 main"},
        {"inner", SdkError("a.b", "msg", inner, DebugInfo()), "  ",
         "Code: a.b\n  Message: msg\n  Inner: \nCode: in.code\n      Message: inner message\n      File: i.cpp:4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ToStringOptions options = ToStringOptions::Pretty();
        // Only the indent is changed; the rest of the pretty options stays in force.
        options.indent = row.indent;
        EXPECT_EQ(row.expected, row.error.ToString(options));
    }
}

TEST_F(SdkErrorTest, DebugInfoText) {
    // The file is written just as it was given, folder included. Cutting a path down to its base
    // name belongs to the raise sites, not to DebugInfo or its text.
    EXPECT_EQ("{ class: \"DebugInfo\", file: \"dir/f.cpp\", line_number: 7, stack_trace: \"\\n#0\" }",
              StringUtils::ToString(DebugInfo("dir/f.cpp", 7, "\n#0")));
}

TEST_F(SdkErrorTest, PointersToErrors) {
    const SdkError error("a.b", "m", DebugInfo());
    // The cast gives the null a type, so that the overload for error pointers is chosen. Null raw
    // and shared pointers both give "null", while other pointers show the error they point to and
    // not an address.
    EXPECT_EQ("null", StringUtils::ToString(static_cast<const SdkError*>(nullptr)));
    EXPECT_EQ("null", StringUtils::ToString(std::shared_ptr<const SdkError>()));
    EXPECT_EQ(error.ToString(), StringUtils::ToString(&error));
    EXPECT_EQ(error.ToString(), StringUtils::ToString(std::make_shared<const SdkError>(error)));
}

TEST_F(SdkErrorTest, DeepInnerChainsAreCut) {
    SdkError chain("level.0", "m", DebugInfo());
    for (int i = 1; i < 10; ++i) {
        // The new error is complete, with its own copy of the chain so far, before the assignment
        // replaces the chain. After the loop level.9 is outermost and level.0 lies nine errors
        // further in.
        chain = SdkError("level." + std::to_string(i), "m", chain, DebugInfo());
    }
    // Only the presence of the cut mark is checked, in both layouts, not the level at which it
    // appears.
    EXPECT_NE(std::string::npos, chain.ToString().find("inner: ..."));
    EXPECT_NE(std::string::npos, chain.ToString(ToStringOptions::Pretty()).find("Inner: \n..."));
}

// Each standard exception must map to the code of its nearest known type. Order matters inside
// such a conversion: bad_array_new_length is also a bad_alloc, and out_of_range is also a
// logic_error, so testing the base first would lose the longer code.
TEST_F(SdkErrorTest, FromStandardExceptions) {
    struct Row {
        const char* code;
        std::function<void()> raise;
        std::string message;
    };
    // Where the wording of what() is up to the standard library, the expected message is read from
    // an equal exception at run time instead of being spelled out.
    const std::vector<Row> rows = {
        {"std.logic_error.domain_error", [] { throw std::domain_error("d"); }, "d"},
        {"std.logic_error.invalid_argument", [] { throw std::invalid_argument("i"); }, "i"},
        {"std.logic_error.length_error", [] { throw std::length_error("l"); }, "l"},
        {"std.logic_error.out_of_range", [] { throw std::out_of_range("o"); }, "o"},
        {"std.logic_error.future_error",
         [] { throw std::future_error(std::future_errc::no_state); },
         std::future_error(std::future_errc::no_state).what()},
        {"std.logic_error", [] { throw CustomLogicError(); }, "custom logic"},
        {"std.runtime_error.system_error",
         [] { throw std::system_error(std::make_error_code(std::errc::io_error), "sys"); },
         std::system_error(std::make_error_code(std::errc::io_error), "sys").what()},
        {"std.runtime_error.range_error", [] { throw std::range_error("r"); }, "r"},
        {"std.runtime_error.overflow_error", [] { throw std::overflow_error("ov"); }, "ov"},
        {"std.runtime_error.underflow_error", [] { throw std::underflow_error("u"); }, "u"},
        {"std.runtime_error", [] { throw CustomRuntimeError(); }, "custom runtime"},
        {"std.bad_cast", [] { throw std::bad_cast(); }, std::bad_cast().what()},
        {"std.bad_typeid", [] { throw std::bad_typeid(); }, std::bad_typeid().what()},
        {"std.bad_exception", [] { throw std::bad_exception(); }, std::bad_exception().what()},
        {"std.bad_alloc.bad_array_new_length", [] { throw std::bad_array_new_length(); },
         std::bad_array_new_length().what()},
        {"std.bad_alloc", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
        {"std.bad_weak_ptr", [] { throw std::bad_weak_ptr(); }, std::bad_weak_ptr().what()},
        {"std.bad_function_call", [] { throw std::bad_function_call(); }, std::bad_function_call().what()},
        {"std", [] { throw CustomException(); }, "custom"},
    };
    const DebugInfo where("w.cpp", 77, "trace");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        try {
            row.raise();
            FAIL() << "did not throw";
        } catch (const std::exception& e) {
            // The handler sees only std::exception, so the conversion has to find the thrown type
            // at run time. Location and trace come from the caller's debug info, as a standard
            // exception carries none.
            const SdkError error = SdkError::From(e, where);
            EXPECT_EQ(row.code, error.GetCode());
            EXPECT_EQ(row.message, error.GetMessage());
            EXPECT_FALSE(error.HasInner());
            EXPECT_EQ("w.cpp", error.GetDebugInfo().file);
            EXPECT_EQ(77, error.GetDebugInfo().line_number);
            EXPECT_EQ("trace", error.GetDebugInfo().GetStackTrace());
            // The exception-pointer form converts the same way.
            EXPECT_EQ(row.code, SdkError::From(std::current_exception(), where).GetCode());
        }
    }
}

TEST_F(SdkErrorTest, FromExceptionPointer) {
    const DebugInfo where("w.cpp", 1, "");
    const SdkError original("a.b", "m", DebugInfo("own.cpp", 5, "own"));
    // An SdkError inside the pointer comes back unchanged. Comparing the whole text proves that
    // its own location, own.cpp, is not overwritten by the caller's.
    const SdkError same = SdkError::From(std::make_exception_ptr(original), where);
    EXPECT_EQ(original.ToString(), same.ToString());

    // An int is not a std::exception and has no message to take over, so a fixed code and message
    // are used together with the caller's location.
    const SdkError unknown = SdkError::From(std::make_exception_ptr(42), where);
    EXPECT_EQ("general.unknown_exception", unknown.GetCode());
    EXPECT_EQ("An unknown exception occurred.", unknown.GetMessage());
    EXPECT_EQ("w.cpp", unknown.GetDebugInfo().file);

    // A null pointer holds nothing to rethrow, and std::rethrow_exception must not be given one.
    // It is reported with the same code as an unknown exception.
    EXPECT_EQ("general.unknown_exception", SdkError::From(std::exception_ptr(), where).GetCode());
}

TEST_F(SdkErrorTest, ThrowFunctions) {
    try {
        Throw(SdkError("a.b", "m", DebugInfo("f.cpp", 2, "")));
    } catch (const SdkError& e) {
        EXPECT_EQ("a.b", e.GetCode());
        EXPECT_EQ("f.cpp", e.GetDebugInfo().file);
    }
    try {
        // The form without debug info does not look up a location itself: the line stays -1.
        // Recording the place is the job of the macros tested further down.
        Throw("c.d", "n");
    } catch (const SdkError& e) {
        EXPECT_EQ("c.d", e.GetCode());
        EXPECT_EQ("n", e.GetMessage());
        EXPECT_FALSE(e.HasInner());
        EXPECT_EQ(-1, e.GetDebugInfo().line_number);
    }
    try {
        Throw("e.f", "o", SdkError("g.h", "p", DebugInfo()));
    } catch (const SdkError& e) {
        SdkError inner;
        ASSERT_TRUE(e.GetInner(inner));
        EXPECT_EQ("g.h", inner.GetCode());
    }
}

TEST_F(SdkErrorTest, RaiseSitesRecordFileLineAndStackTrace) {
    auto service = std::make_shared<Testing::FakeSystemInfoService>();
    service->SetStackTrace("\n#0 here\n#1 there");
    // The service has to be in place before the macro runs, because the trace is taken while the
    // error is being raised.
    SystemInfoServiceInterface::SetCurrentService(service);
    int line = 0;
    try {
        // Must stay directly above the throwing macro: the + 1 names the line that follows, and
        // anything put between the two breaks the comparison.
        line = __LINE__ + 1;
        QRM_THROW("general.unexpected", "raised");
    } catch (const SdkError& e) {
        EXPECT_EQ("general.unexpected", e.GetCode());
        EXPECT_EQ("raised", e.GetMessage());
        // The file's base name: the folders it was built in stay out of every line.
        EXPECT_EQ("SdkErrorTest.cpp", e.GetDebugInfo().file);
        EXPECT_EQ(line, e.GetDebugInfo().line_number);
        EXPECT_EQ("\n#0 here\n#1 there", e.GetDebugInfo().GetStackTrace());
    }
    try {
        QRM_THROW_INNER("general.unexpected", "outer", SdkError("a.b", "cause", DebugInfo()));
    } catch (const SdkError& e) {
        SdkError inner;
        ASSERT_TRUE(e.GetInner(inner));
        EXPECT_EQ("cause", inner.GetMessage());
    }
}

TEST_F(SdkErrorTest, ACapturedStackTraceIsMadeTextOnlyWhenFirstReadAndSharedByCopies) {
    // A system-info service that captures frames, counting how often they are
    // made text.
    class CountingTrace : public CapturedStackTrace {
    public:
        // The counter belongs to the service, not to the trace, so the service has to live until
        // the text has been read. The test keeps it in a local pointer to its end.
        explicit CountingTrace(std::atomic<int>& made) : made_(made) {}
        const std::string& GetText() const override {
            // Copies of an error share one trace object, so several of them may ask for the text,
            // possibly from different threads. call_once makes the first request build it and lets
            // the others wait for the result.
            std::call_once(once_, [this] {
                ++made_;
                text_ = "\n#0 captured";
            });
            return text_;
        }

    private:
        std::atomic<int>& made_;
        mutable std::once_flag once_;
        mutable std::string text_;
    };
    // Offers both ways to obtain a trace: the ready-made text of the fake and the capturing
    // interface. The expected text below shows that the capturing one is preferred.
    class CapturingSystemInfo : public Testing::FakeSystemInfoService, public StackTraceCapturerInterface {
    public:
        std::shared_ptr<const CapturedStackTrace> CaptureStackTrace() const override {
            ++captured;
            return std::make_shared<CountingTrace>(made);
        }
        mutable std::atomic<int> captured{0};
        mutable std::atomic<int> made{0};
    };
    auto service = std::make_shared<CapturingSystemInfo>();
    // This text must not turn up in the error. It would if the macro asked for finished text
    // although the service can capture frames.
    service->SetStackTrace("\n#0 symbolized at once");
    SystemInfoServiceInterface::SetCurrentService(service);
    // Declared outside the try block so that the error outlives the exception object, which ends
    // with the handler.
    SdkError caught;
    try {
        QRM_THROW("general.unexpected", "raised");
    } catch (const SdkError& e) {
        caught = e;
    }
    // Throwing, catching and copying have captured the frames once and have not yet made any text.
    EXPECT_EQ(service->captured.load(), 1);
    EXPECT_EQ(service->made.load(), 0);

    // The copy is taken before the first read. Reading the original's text and then the copy's
    // must still leave the counter at 1, which holds only if both use the same trace object.
    const SdkError copy = caught;
    EXPECT_NE(caught.ToString().find("captured"), std::string::npos);
    EXPECT_EQ("\n#0 captured", copy.GetDebugInfo().GetStackTrace());
    EXPECT_EQ(service->made.load(), 1);
}

TEST_F(SdkErrorTest, WithoutASystemInfoServiceTheStackTraceIsEmpty) {
    SystemInfoServiceInterface::SetCurrentService(nullptr);
    // With no service the lookup gives an empty text instead of failing, and the macro below still
    // records file and line, since these do not depend on the service.
    EXPECT_EQ("", GetCurrentDebugInfoPrivate::GetCurrentStackTrace());
    try {
        QRM_THROW("general.unexpected", "raised");
    } catch (const SdkError& e) {
        EXPECT_EQ("SdkErrorTest.cpp", e.GetDebugInfo().file);
        EXPECT_NE(-1, e.GetDebugInfo().line_number);
        EXPECT_EQ("", e.GetDebugInfo().GetStackTrace());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// The four guards that every callback, queued task, listener call and call
// across a component boundary runs inside, so that an error ends in an error
// handler, a log line or nothing, and never unwinds through a thread's entry.
// A standard exception is turned into an SdkError (SdkError::From) on the way;
// anything else becomes "general.unknown_exception". The caught error is logged
// (tag "SdkError") only when the level is verbose, so at other levels a guard
// does no formatting. No locking; any thread.
#pragma once

#include <functional>

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

// Runs `task`; if it throws, calls `handler` with the error. Whatever the
// handler throws propagates.
void TryCatch(const std::function<void()>& task, const std::function<void(SdkError&)>& handler);

// Runs `task`; whatever it throws is dropped (logged when verbose).
void TrySwallow(const std::function<void()>& task) noexcept;

// Runs `task`, then `finally`, then rethrows what `task` threw. If `finally`
// throws, that propagates and the task's exception is dropped.
void TryFinally(const std::function<void()>& task, const std::function<void()>& finally);

// TryCatch of `task` and `handler`, then `finally`, then rethrows what the
// handler threw, if anything.
void TryCatchFinally(const std::function<void()>& task, const std::function<void(SdkError&)>& handler,
                     const std::function<void()>& finally);

}  // namespace QuorvaneRarodezirMobile

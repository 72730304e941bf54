// A guard for worker tasks: runs a function and turns any exception that escapes it
// into an error value handed to the caller's handler, so an unexpected failure never
// ends the process.
//
// The error's text is "<name>-Recovered:<failure> Stack Trace :: <stack>", where the
// failure is the exception's what() text (the text itself for a thrown std::string or
// C string, "unknown failure" for anything else) and the stack is the calling
// thread's call stack where the failure was stopped, one entry per frame written as
// "<function>\n\t<file>:<line>\n". The guarded function's own frames are already
// unwound at that point.
//
// Recovery is logged through the logger named "ExecuteWith" (level OFF, destination
// DISCARD, registered on first use), so by default nothing is written.
//
// Thread-safety: `Recover` runs everything on the calling thread and may be called
// from several threads at once. Thread cancellation passes through the guard.
#pragma once

#include <functional>
#include <string_view>

#include "common/errors/error.h"

namespace quillmere::with {

using Handler = std::function<void(std::string_view transactionID, error err)>;

// Calls `fn`. If it throws, calls `handler` (when given) with `transactionID` and the
// recovered error; without a handler the failure is logged at Fatal as
// "<name>-Recovered-No-Handler <error text>". An exception thrown by the handler is
// stopped and logged at Fatal as well. Always returns normally.
void Recover(std::string_view name, std::string_view transactionID, const std::function<void()>& fn,
             const Handler& handler);

}  // namespace quillmere::with

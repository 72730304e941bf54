// Error values that carry a short error code, the error that caused them (the inner
// error), optional extra data and the call stack of the thread that made them.
//
// An Exception is an ErrorValue: its text (`Error()`) is the error code alone, and its
// printf-style forms are
//   %s   the code and a line break;
//   %v   the code, the innermost stack entry and the inner error in its %v form;
//   %+v  the code, every stack entry (innermost first) and the inner error in its %+v
//        form.
// Each stack entry is written as "\t\t<function>\n\t<file>:<line>\n"; a return address
// whose function, file or line cannot be found is written as "unknown", "unknown" and 0.
//
// Values are immutable after `New` and may be shared and formatted on any thread.
// Making and formatting a value never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/errors/error.h"

namespace quillmere::exception {

// Return addresses of one thread's stack, innermost first, at most kMaxFrames entries.
using stack = std::vector<std::uintptr_t>;
inline constexpr std::size_t kMaxFrames = 32;

// Extra data of an error value. Nothing in the system fills it; `New` leaves it unset.
using Data = std::map<std::string, std::string>;

class Exception : public ErrorValue {
 public:
  // The error code.
  std::string Error() const override = 0;
  // The extra data, or null when there is none.
  virtual const Data* GetData() const = 0;
  // The error code (same as Error()).
  virtual std::string GetErrorCode() const = 0;
  // The causing error, or null.
  virtual error GetInnerError() const = 0;
};

// The one implementation of Exception.
class exceptionImpl final : public Exception {
 public:
  exceptionImpl(std::string errorCode, error inner, std::shared_ptr<const stack> callers,
                std::shared_ptr<const Data> data);
  exceptionImpl(const exceptionImpl&) = delete;
  exceptionImpl& operator=(const exceptionImpl&) = delete;

  std::string Error() const override { return errorCode_; }
  const Data* GetData() const override { return data_.get(); }
  std::string GetErrorCode() const override { return errorCode_; }
  error GetInnerError() const override { return inner_; }

  // The call stack captured at creation (never null; may be empty).
  const stack& Callers() const { return *callers_; }

  // Appends the %s, %v (plus == false) or %+v (plus == true) form; any other verb
  // appends nothing.
  void Format(std::string& out, char verb, bool plus) const override;

 private:
  const std::string errorCode_;
  const error inner_;
  const std::shared_ptr<const stack> callers_;
  const std::shared_ptr<const Data> data_;
};

// A new error value with `errorCode`, `inner` (may be null), no data, and the stack of
// the calling thread whose first entry is the function that called New.
std::shared_ptr<const Exception> New(std::string errorCode, error inner);

// Captures up to kMaxFrames return addresses of the current thread, leaving out the
// capture machinery itself (this function and the two frames of New above it), so that
// when reached through New the first entry belongs to New's caller. Never returns null.
std::shared_ptr<const stack> callers();

}  // namespace quillmere::exception

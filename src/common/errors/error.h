// Error values shared by every package.
//
// An `error` is a shared pointer to an immutable error object; a null pointer means
// "no error". Operations return their results together with an `error` and never
// throw across package boundaries. Error objects are immutable after creation and
// may be read from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quillmere {

class ErrorValue {
 public:
  virtual ~ErrorValue() = default;

  // The error's text.
  virtual std::string Error() const = 0;

  // Appends the value's printf-style text form for `verb` ('s' or 'v'); `plus` selects
  // the detailed form (%+v). Plain errors write their text for both verbs.
  virtual void Format(std::string& out, char verb, bool plus) const;

  // The detailed text (%+v form).
  std::string Detailed() const;
};

using error = std::shared_ptr<const ErrorValue>;

// An error whose text is `text`.
error NewError(std::string text);

// An error from a failed system call: "<context>: <strerror(errnum)>", or the bare
// system text when `context` is empty.
error SysError(std::string_view context, int errnum);

// The system's text for `errnum` (thread-safe).
std::string ErrnoText(int errnum);

// The text of `err`, or "<nil>" when there is none.
std::string ErrorText(const error& err);

}  // namespace quillmere

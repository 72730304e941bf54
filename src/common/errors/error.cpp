/*
 * Implements the shared error type: plain text errors, system-call errors built from errno, and
 * the text and format helpers.
 */
#include "common/errors/error.h"

#include <string.h>

#include <utility>

namespace quillmere {
namespace {

class textError final : public ErrorValue {
 public:
  explicit textError(std::string text) : text_(std::move(text)) {}
  std::string Error() const override { return text_; }

 private:
  const std::string text_;
};

}  // namespace

// The plus flag is ignored, and verbs other than 's' and 'v' append nothing.
void ErrorValue::Format(std::string& out, char verb, bool /*plus*/) const {
  if (verb == 's' || verb == 'v') out += Error();
}

// Calls the virtual Format, so a subclass that overrides it supplies its own detailed form.
std::string ErrorValue::Detailed() const {
  std::string out;
  Format(out, 'v', true);
  return out;
}

error NewError(std::string text) { return std::make_shared<textError>(std::move(text)); }

std::string ErrnoText(int errnum) {
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be `buf`.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  // The text is copied into the string while `buf` is still alive.
  return text;
}

error SysError(std::string_view context, int errnum) {
  std::string text;
  if (!context.empty()) {
    text.append(context);
    text += ": ";
  }
  text += ErrnoText(errnum);
  return NewError(std::move(text));
}

std::string ErrorText(const error& err) { return err ? err->Error() : std::string("<nil>"); }

}  // namespace quillmere

// A streaming JSON writer that appends to a caller-owned std::string.
//
// Members are written in the order the caller gives them; strings go through
// AppendString (common/jsonwriter/escape.h), with the HTML escapes unless
// `Options::escapeHTML` is off. In compact mode nothing but the JSON is written.
// In indented mode every array element and object member starts on its own line,
// indented by two spaces per nesting level, a member is written "key": value with
// one blank after the colon, empty containers stay "[]" / "{}", and no line feed
// follows the last closing bracket.
//
// REQUIRES: calls form one well-nested value — inside an object each value is
// preceded by `Key`, containers are closed in reverse order. The writer does not
// check this beyond debug assertions. `out` must outlive the writer.
//
// Not thread-safe: one writer belongs to one thread at a time. Never fails; memory
// exhaustion surfaces as std::bad_alloc from the string, for the caller to catch.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::jsonwriter {

struct Options {
  bool escapeHTML = true;  // write '<' '>' '&' as \u003c \u003e \u0026
  bool indent = false;     // two-space indented form
};

class Writer {
 public:
  explicit Writer(std::string& out, Options options = {});
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();

  // The name of the next object member.
  void Key(std::string_view name);

  void String(std::string_view value);
  void Int(int64_t value);
  void Uint(uint64_t value);
  void Bool(bool value);
  void Null();

  // Key followed by a string value.
  void Member(std::string_view name, std::string_view value) {
    Key(name);
    String(value);
  }

 private:
  struct level {
    bool object;
    bool empty;
  };

  // Writes the separator and line break that precede a value or a key.
  void beforeValue();
  void newline(size_t depth);
  void open(char bracket, bool object);
  void close(char bracket, bool object);

  std::string& out_;
  const Options options_;
  std::vector<level> stack_;
  bool afterKey_ = false;
};

}  // namespace quillmere::jsonwriter

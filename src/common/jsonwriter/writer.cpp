/*
 * Writer keeps one stack_ level per open container, recording whether it is an object and whether
 * it has had a member yet. Every key and value passes through beforeValue, which writes the comma
 * and, in indented mode, the line break. afterKey_ ties a Key to the value that follows it.
 */
#include "common/jsonwriter/writer.h"

#include <cassert>
#include <charconv>

#include "common/jsonwriter/escape.h"

namespace quillmere::jsonwriter {

Writer::Writer(std::string& out, Options options) : out_(out), options_(options) {}

void Writer::newline(size_t depth) {
  out_.push_back('\n');
  out_.append(depth * 2, ' ');
}

// A value right after Key needs no separator, because Key already wrote one. A top-level value has
// no container to be separated from.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  level& top = stack_.back();
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  if (options_.indent) newline(stack_.size());
}

void Writer::open(char bracket, bool object) {
  beforeValue();
  out_.push_back(bracket);
  stack_.push_back(level{object, true});
}

void Writer::close(char bracket, bool object) {
  assert(!stack_.empty() && stack_.back().object == object && !afterKey_);
  (void)object;
  const bool empty = stack_.back().empty;
  // The level is popped before the line break, so the closing bracket is indented at the parent's
  // depth. An empty container gets no break and stays "{}". Indented example: BeginObject, Key a,
  // Int 1, EndObject gives "{\n  \"a\": 1\n}".
  stack_.pop_back();
  if (options_.indent && !empty) newline(stack_.size());
  out_.push_back(bracket);
}

void Writer::BeginObject() { open('{', true); }
void Writer::EndObject() { close('}', true); }
void Writer::BeginArray() { open('[', false); }
void Writer::EndArray() { close(']', false); }

void Writer::Key(std::string_view name) {
  assert(!stack_.empty() && stack_.back().object && !afterKey_);
  beforeValue();
  AppendString(out_, name, options_.escapeHTML);
  out_.push_back(':');
  if (options_.indent) out_.push_back(' ');
  afterKey_ = true;
}

void Writer::String(std::string_view value) {
  beforeValue();
  AppendString(out_, value, options_.escapeHTML);
}

void Writer::Int(int64_t value) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void Writer::Uint(uint64_t value) {
  beforeValue();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, r.ptr);
}

void Writer::Bool(bool value) {
  beforeValue();
  out_ += value ? "true" : "false";
}

void Writer::Null() {
  beforeValue();
  out_ += "null";
}

}  // namespace quillmere::jsonwriter

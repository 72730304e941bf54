/*
 * Decodes the task message by streaming nlohmann's SAX events into taskReader, so values land
 * straight in the message fields and no document tree is built. key() chooses the pending target,
 * and then one value callback stores the value or rejects it. start and end callbacks keep depth_
 * (task object, script object) and skip_ (values of unknown members). DecodeTask turns a stopped
 * parse, a parser error or a thrown exception into an empty message plus an error.
 */
#include "tasking/decode.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/textutil/fold.h"
#include "common/timeutil/timeparse.h"

namespace quillmere::tasking {
namespace {

using json = nlohmann::json;

// Longest piece of input echoed in an error text.
constexpr size_t kEcho = 40;

std::string shortened(std::string_view text) {
  if (text.size() <= kEcho) return std::string(text);
  return std::string(text.substr(0, kEcho)) + "...";
}


// Where the next value goes: nowhere (an unknown member) or one field.
struct target {
  // The name in its canonical letter case, with a "script." prefix for script fields, whatever
  // case the input used.
  std::string_view path;  // the field's name in error texts
  // The index order matters: typeName maps indices 1 to 3 to type words, and the monostate (index
  // 0) marks a member whose value is dropped.
  std::variant<std::monostate, std::string*, int32_t*, timeutil::Time*, ScriptPluginScript*> slot;
};

std::string_view typeName(const target& t) {
  switch (t.slot.index()) {
    case 1: return "string";
    case 2: return "int32";
    case 3: return "RFC 3339 time";
    default: return "object";
  }
}

// SAX receiver for nlohmann::json::sax_parse. Every callback returns false to stop
// the parser, after storing the reason in `err`.
class taskReader {
 public:
  explicit taskReader(ScriptPluginInputMessage& msg) : msg_(msg) {}
  taskReader(const taskReader&) = delete;
  taskReader& operator=(const taskReader&) = delete;

  error err;

  bool null() {
    if (skip_ > 0) return true;
    // depth_ 0 means no object has opened yet, so a scalar here would be the whole document, which
    // must be an object.
    if (depth_ == 0) return notObject("null");
    // Storing nothing is what lets a null keep an earlier duplicate's value or the default.
    return true;  // leaves the field as it is
  }

  bool boolean(bool value) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return notObject("bool");
    return mismatch(value ? "bool true" : "bool false");
  }

  bool number_integer(json::number_integer_t value) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return notObject("number");
    // Negative integers arrive here; any value outside int32 is reported with its full decimal
    // text.
    return integer(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max(),
                   value, std::to_string(value));
  }

  bool number_unsigned(json::number_unsigned_t value) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return notObject("number");
    // Non-negative integers arrive here. For example, 2147483648 exceeds INT32_MAX, so fits is
    // false and integer() reports "number 2147483648".
    const bool fits = value <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    return integer(fits, fits ? static_cast<int64_t>(value) : 0, std::to_string(value));
  }

  bool number_float(json::number_float_t /*value*/, const json::string_t& raw) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return notObject("number");
    // Any number with a fraction or exponent, even 1.0, is rejected; the raw token is echoed, cut
    // to kEcho bytes.
    return mismatch("number " + shortened(raw));
  }

  bool string(json::string_t& value) {
    if (skip_ > 0) return true;
    if (depth_ == 0) return notObject("string");
    if (auto** text = std::get_if<std::string*>(&pending_.slot)) {
      **text = std::move(value);
      return true;
    }
    if (auto** when = std::get_if<timeutil::Time*>(&pending_.slot)) {
      // Texts longer than kEcho are refused before parsing, so the error quotes at most kEcho
      // bytes of the value.
      if (value.size() > kEcho) {
        return fail("json: field " + std::string(pending_.path) + ": invalid RFC 3339 time \"" + shortened(value) +
                    "\"");
      }
      auto [t, terr] = timeutil::ParseRFC3339(value);
      if (terr) return fail("json: field " + std::string(pending_.path) + ": " + terr->Error());
      **when = t;
      return true;
    }
    return mismatch("string");
  }

  bool binary(json::binary_t& /*value*/) { return true; }  // not produced by the JSON reader

  bool start_object(std::size_t /*elements*/) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    // Only the "script" member opens a nested level. A repeated "script" fills the same struct
    // again, so fields set only by the first one remain.
    if (std::holds_alternative<ScriptPluginScript*>(pending_.slot)) {
      depth_ = 2;
      return true;
    }
    // An object under an unknown name is skipped whole; skip_ then counts nested opens, so its
    // inner keys and values are ignored.
    if (std::holds_alternative<std::monostate>(pending_.slot)) {
      skip_ = 1;
      return true;
    }
    return mismatch("object");
  }

  // Each close undoes one open, unwinding skip_ inside a skipped value and otherwise leaving the
  // script or task level.
  bool end_object() {
    if (skip_ > 0) {
      --skip_;
    } else {
      --depth_;
    }
    pending_ = target{};
    return true;
  }

  bool start_array(std::size_t /*elements*/) {
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (depth_ == 0) return notObject("array");
    if (std::holds_alternative<std::monostate>(pending_.slot)) {
      skip_ = 1;
      return true;
    }
    return mismatch("array");
  }

  bool end_array() {
    // Only skipped arrays get here, because any other array stopped the parse in start_array.
    --skip_;
    return true;
  }

  bool key(json::string_t& name) {
    // Keys inside a skipped value are ignored; otherwise depth_ chooses between task and script
    // field names.
    if (skip_ == 0) pending_ = depth_ == 1 ? taskField(name) : scriptField(name);
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& lastToken, const nlohmann::detail::exception& ex) {
    std::string text = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (!text.empty() && text[0] == '[') {
      const size_t end = text.find("] ");
      if (end != std::string::npos) text.erase(0, end + 2);
    }
    // The parser echoes the whole token read last; a string token can be megabytes.
    if (lastToken.size() > kEcho) {
      const std::string echoed = "last read: '" + lastToken + "'";
      const size_t at = text.find(echoed);
      if (at != std::string::npos) text.replace(at, echoed.size(), "last read: '" + shortened(lastToken) + "'");
    }
    return fail("json: " + text);
  }

 private:
  // Letter case is ignored through textutil::EqualFold. The pointers aim into msg_, so stores go
  // straight into the message being built.
  target taskField(std::string_view name) {
    if (textutil::EqualFold(name, "executionID")) return {"executionID", &msg_.ExecutionID};
    if (textutil::EqualFold(name, "originID")) return {"originID", &msg_.OriginID};
    if (textutil::EqualFold(name, "script")) return {"script", &msg_.Script};
    return {};
  }

  target scriptField(std::string_view name) {
    ScriptPluginScript& s = msg_.Script;
    if (textutil::EqualFold(name, "executor")) return {"script.executor", &s.Executor};
    if (textutil::EqualFold(name, "executorVersion")) return {"script.executorVersion", &s.ExecutorVersion};
    if (textutil::EqualFold(name, "expectedExecutionTimeSec")) {
      return {"script.expectedExecutionTimeSec", &s.ExpectedExecutionTimeSec};
    }
    if (textutil::EqualFold(name, "body")) return {"script.body", &s.Body};
    if (textutil::EqualFold(name, "outputFormatType")) return {"script.outputFormatType", &s.OutputFormatType};
    if (textutil::EqualFold(name, "sendIdenticalCounter")) return {"script.sendIdenticalCounter", &s.SendIdenticalCounter};
    if (textutil::EqualFold(name, "suppressIdenticalCounter")) {
      return {"script.suppressIdenticalCounter", &s.SuppressIdenticalCounter};
    }
    if (textutil::EqualFold(name, "waitTime")) return {"script.waitTime", &s.WaitTime};
    if (textutil::EqualFold(name, "executionContext")) return {"script.executionContext", &s.ExecutionContext};
    return {};
  }

  bool integer(bool fits, int64_t value, const std::string& text) {
    auto** field = std::get_if<int32_t*>(&pending_.slot);
    // Rejects an integer for a field that is not int32 as well as one outside the int32 range,
    // with the same message shape.
    if (field == nullptr || !fits) return mismatch("number " + text);
    **field = static_cast<int32_t>(value);
    return true;
  }

  // A value of the wrong JSON type for the pending field; ignored for unknown members.
  bool mismatch(const std::string& what) {
    if (std::holds_alternative<std::monostate>(pending_.slot)) return true;
    return fail("json: cannot decode " + what + " into field " + std::string(pending_.path) + " of type " +
                std::string(typeName(pending_)));
  }

  bool notObject(std::string_view what) {
    return fail("json: cannot decode " + std::string(what) + " as the task message: a JSON object is required");
  }

  bool fail(std::string text) {
    err = NewError(std::move(text));
    return false;
  }

  ScriptPluginInputMessage& msg_;
  int depth_ = 0;  // 0 outside the task object, 1 inside it, 2 inside "script"
  int skip_ = 0;   // nesting depth inside a value that is being skipped
  // Set by key() before each value; the monostate means the value is dropped.
  target pending_;
};

}  // namespace

std::pair<ScriptPluginInputMessage, error> DecodeTask(std::string_view bytes) {
  // A leading UTF-8 byte-order mark is refused before parsing, with a message naming it.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    return {ScriptPluginInputMessage{},
            NewError("json: invalid byte-order mark before the task message: a JSON object is required")};
  }
  try {
    ScriptPluginInputMessage msg;
    taskReader reader(msg);
    // Strict mode makes anything but white space after the object an error; comments are not
    // accepted.
    const bool ok = json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &reader, json::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
    if (!ok) return {ScriptPluginInputMessage{}, reader.err ? reader.err : NewError("json: invalid task message")};
    return {std::move(msg), nullptr};
  } catch (const std::bad_alloc&) {
    return {ScriptPluginInputMessage{}, NewError("json: out of memory while decoding the task message")};
  } catch (const std::exception& e) {
    return {ScriptPluginInputMessage{}, NewError(std::string("json: ") + e.what())};
  }
}

}  // namespace quillmere::tasking

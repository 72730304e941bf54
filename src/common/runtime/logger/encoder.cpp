/*
 * Turns std::any values and typed members into JSON through a jsonwriter::Writer. Small helpers
 * each test one family of held types (integers, text, floating point, object writers). canEncode
 * walks a value with them, recursing into any-vectors and any-maps, and writeAny emits it with the
 * same helpers, so the two must accept the same kinds. Non-integer numbers are formatted by
 * appendNumber and spliced into the output string by writeNumberText, while ObjectEncoder is the
 * member-level front end that callers' marshalers write into.
 */
#include "common/runtime/logger/encoder.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace quillmere::logger {
namespace {

using anyVector = std::vector<std::any>;
using anyMap = std::map<std::string, std::any>;
using textVector = std::vector<std::string>;
using textMap = std::map<std::string, std::string>;

// Calls `f` with the integer held by `v` (widened to 64 bits) and returns true, or
// returns false when `v` holds no integer type.
template <class F>
bool withInteger(const std::any& v, F&& f) {
  // Signed types are widened to int64_t and unsigned ones to uint64_t; writeAny uses that
  // signedness to choose Int or Uint. Plain char counts as an integer, so 'A' is written as 65.
  if (const auto* p = std::any_cast<int>(&v)) return f(static_cast<int64_t>(*p)), true;
  if (const auto* p = std::any_cast<long>(&v)) return f(static_cast<int64_t>(*p)), true;
  if (const auto* p = std::any_cast<long long>(&v)) return f(static_cast<int64_t>(*p)), true;
  if (const auto* p = std::any_cast<short>(&v)) return f(static_cast<int64_t>(*p)), true;
  if (const auto* p = std::any_cast<signed char>(&v)) return f(static_cast<int64_t>(*p)), true;
  if (const auto* p = std::any_cast<char>(&v)) return f(static_cast<int64_t>(*p)), true;
  if (const auto* p = std::any_cast<unsigned>(&v)) return f(static_cast<uint64_t>(*p)), true;
  if (const auto* p = std::any_cast<unsigned long>(&v)) return f(static_cast<uint64_t>(*p)), true;
  if (const auto* p = std::any_cast<unsigned long long>(&v)) return f(static_cast<uint64_t>(*p)), true;
  if (const auto* p = std::any_cast<unsigned short>(&v)) return f(static_cast<uint64_t>(*p)), true;
  if (const auto* p = std::any_cast<unsigned char>(&v)) return f(static_cast<uint64_t>(*p)), true;
  return false;
}

// The object writer held by `v`, or null; `held` tells whether `v` holds one at all.
const ObjectMarshaler* marshalerOf(const std::any& v, bool& held) {
  held = true;
  // A held but empty pointer returns null with held set to true, which writeAny writes as JSON
  // null.
  if (const auto* p = std::any_cast<std::shared_ptr<const ObjectMarshaler>>(&v)) return p->get();
  if (const auto* p = std::any_cast<std::shared_ptr<ObjectMarshaler>>(&v)) return p->get();
  held = false;
  return nullptr;
}

// The text held by `v`, or false when it holds none.
bool textOf(const std::any& v, std::string_view& out) {
  if (const auto* p = std::any_cast<std::string>(&v)) {
    out = *p;
  } else if (const auto* p = std::any_cast<std::string_view>(&v)) {
    out = *p;
  } else if (const auto* p = std::any_cast<const char*>(&v)) {
    // A null const char* counts as no text, and canEncode then finds no other matching kind and
    // rejects it.
    if (*p == nullptr) return false;
    out = *p;
  } else {
    return false;
  }
  return true;
}

// The floating-point value held by `v` (as double; `is32` for float).
bool floatOf(const std::any& v, double& out, bool& is32) {
  if (const auto* p = std::any_cast<double>(&v)) {
    out = *p;
    is32 = false;
    return true;
  }
  if (const auto* p = std::any_cast<float>(&v)) {
    out = *p;
    is32 = true;
    return true;
  }
  return false;
}

void appendNumber(std::string& out, double value, bool is32) {
  const double mag = std::fabs(value);
  // The cut-offs are tested in the value's own precision, so a float is compared as float; zero
  // always stays in fixed form.
  const bool exponent = mag != 0 && (is32 ? (static_cast<float>(mag) < 1e-6f || static_cast<float>(mag) >= 1e21f)
                                          : (mag < 1e-6 || mag >= 1e21));
  char buf[64];
  // With a format but no precision, to_chars gives the shortest text that reads back to the same
  // value, e.g. 0.1 gives "0.1" and 1e21 gives "1e+21".
  const auto form = exponent ? std::chars_format::scientific : std::chars_format::fixed;
  const auto r = is32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(value), form)
                      : std::to_chars(buf, buf + sizeof buf, value, form);
  std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  const size_t n = text.size();
  // A two-digit negative exponent with a leading zero loses the zero: "1e-07" -> "1e-7".
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    // For "1e-07" (n = 5) the first three characters "1e-" are kept, the '0' is skipped and '7'
    // appended; a three-digit exponent such as "1e-100" has '-' at n-4 and is left unchanged.
    out.append(text.substr(0, n - 2));
    out.push_back(text[n - 1]);
    return;
  }
  out.append(text);
}

}  // namespace

void appendJSONNumber(std::string& out, double value) { appendNumber(out, value, false); }

void writeNumberText(jsonwriter::Writer& w, std::string& out, std::string_view number) {
  // The writer has no raw-number call: it places a null (with whatever separator
  // the position needs) at the end of `out`, and the null is swapped for the number.
  w.Null();
  // 4 is the length of "null"; only those characters are removed, so a comma or colon the writer
  // placed before them stays.
  out.resize(out.size() - 4);
  out.append(number);
}

bool canEncode(const std::any& v) {
  // An empty any, nullptr and bool are always encodable; a float or double further down is
  // accepted only when finite, since JSON has no NaN or infinity.
  if (!v.has_value() || v.type() == typeid(std::nullptr_t) || v.type() == typeid(bool)) return true;
  if (withInteger(v, [](auto) {})) return true;
  std::string_view text;
  if (textOf(v, text)) return true;
  double d = 0;
  bool is32 = false;
  if (floatOf(v, d, is32)) return std::isfinite(d);
  bool held = false;
  (void)marshalerOf(v, held);
  // A held object writer is accepted without being run, so what it will write is not checked here.
  if (held) return true;
  if (v.type() == typeid(textVector) || v.type() == typeid(textMap)) return true;
  // Elements are checked recursively, so one non-finite double deep inside a nested vector or map
  // rejects the whole value.
  if (const auto* items = std::any_cast<anyVector>(&v)) {
    for (const std::any& item : *items) {
      if (!canEncode(item)) return false;
    }
    return true;
  }
  if (const auto* members = std::any_cast<anyMap>(&v)) {
    for (const auto& [key, item] : *members) {
      if (!canEncode(item)) return false;
    }
    return true;
  }
  return false;
}

void writeAny(jsonwriter::Writer& w, std::string& out, const std::any& v) {
  // The kinds are tested in the same order as in canEncode; a value canEncode rejects matches no
  // branch and writes nothing.
  if (!v.has_value() || v.type() == typeid(std::nullptr_t)) return w.Null();
  if (const auto* b = std::any_cast<bool>(&v)) return w.Bool(*b);
  if (withInteger(v, [&w](auto i) {
        if constexpr (std::is_signed_v<decltype(i)>) {
          w.Int(i);
        } else {
          w.Uint(i);
        }
      })) {
    return;
  }
  std::string_view text;
  if (textOf(v, text)) return w.String(text);
  double d = 0;
  bool is32 = false;
  if (floatOf(v, d, is32)) {
    std::string number;
    appendNumber(number, d, is32);
    return writeNumberText(w, out, number);
  }
  bool held = false;
  if (const ObjectMarshaler* m = marshalerOf(v, held); held) {
    // An empty shared_ptr counts as held, so it is written as null instead of being rejected.
    if (m == nullptr) return w.Null();
    w.BeginObject();
    // The nested encoder shares the writer and output string, so its members go straight into the
    // object just opened.
    ObjectEncoder nested(w, out);
    (void)m->MarshalLogObject(nested);  // what it wrote stays; see ObjectEncoder::AddObject
    return w.EndObject();
  }
  if (const auto* items = std::any_cast<textVector>(&v)) {
    w.BeginArray();
    for (const std::string& item : *items) w.String(item);
    return w.EndArray();
  }
  if (const auto* members = std::any_cast<textMap>(&v)) {
    w.BeginObject();
    // std::map iterates in sorted key order, so members appear sorted by key rather than in
    // insertion order.
    for (const auto& [key, item] : *members) w.Member(key, item);
    return w.EndObject();
  }
  if (const auto* items = std::any_cast<anyVector>(&v)) {
    w.BeginArray();
    for (const std::any& item : *items) writeAny(w, out, item);
    return w.EndArray();
  }
  if (const auto* members = std::any_cast<anyMap>(&v)) {
    w.BeginObject();
    for (const auto& [key, item] : *members) {
      w.Key(key);
      writeAny(w, out, item);
    }
    return w.EndObject();
  }
}

void ObjectEncoder::AddString(std::string_view key, std::string_view value) { w_.Member(key, value); }

void ObjectEncoder::AddInt64(std::string_view key, int64_t value) {
  w_.Key(key);
  w_.Int(value);
}

void ObjectEncoder::AddUint64(std::string_view key, uint64_t value) {
  w_.Key(key);
  w_.Uint(value);
}

void ObjectEncoder::AddBool(std::string_view key, bool value) {
  w_.Key(key);
  w_.Bool(value);
}

void ObjectEncoder::AddFloat64(std::string_view key, double value) {
  w_.Key(key);
  // Non-finite values become strings here because appendNumber is only given finite values.
  if (std::isnan(value)) return w_.String("NaN");
  if (std::isinf(value)) return w_.String(value > 0 ? "+Inf" : "-Inf");
  std::string number;
  appendNumber(number, value, false);
  writeNumberText(w_, out_, number);
}

error ObjectEncoder::AddObject(std::string_view key, const ObjectMarshaler& object) {
  w_.Key(key);
  w_.BeginObject();
  error err = object.MarshalLogObject(*this);
  // The object is closed even when the marshaler failed, keeping the surrounding JSON balanced;
  // its error is returned afterwards.
  w_.EndObject();
  return err;
}

error ObjectEncoder::AddReflected(std::string_view key, const std::any& value) {
  // The whole value is checked before the key is written, so a rejected value leaves neither key
  // nor partial value behind.
  if (!canEncode(value)) return NewError("json: unsupported value for key " + std::string(key));
  w_.Key(key);
  writeAny(w_, out_, value);
  // A null error means success.
  return nullptr;
}

}  // namespace quillmere::logger

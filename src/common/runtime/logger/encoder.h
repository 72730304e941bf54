// ObjectEncoder: what a record's `MarshalLogObject` writes its members into — one
// JSON object of a log line (or of a record's plain JSON form).
//
// The encoder appends members, in the order they are added, to the object the
// caller has opened on a jsonwriter::Writer; it never opens or closes that object
// itself. Texts are escaped by the writer (quotation mark, reverse solidus, control
// characters; invalid UTF-8 becomes U+FFFD); whether '<', '>' and '&' are escaped
// too is the writer's option.
//
// Values of any kind (`AddReflected`) are written as their JSON encoding. Encodable
// kinds: an empty std::any and std::nullptr_t (null), bool, every integer type,
// float and double (finite only), std::string, std::string_view, const char*,
// std::vector<std::any>, std::map<std::string, std::any>, std::vector<std::string>,
// std::map<std::string, std::string>, and object writers held as
// std::shared_ptr<const ObjectMarshaler> or std::shared_ptr<ObjectMarshaler>
// (a nested object; null writes null). Anything else, and a non-finite number
// anywhere inside a value, cannot be encoded: nothing is written and an error is
// returned.
//
// Numbers other than integers are spliced into the caller's output string at the
// place the writer reserved for them, so the encoder is given both the writer and
// the string it appends to.
//
// Not thread-safe: an encoder belongs to the one entry being encoded. REQUIRES: the
// writer and its output string outlive the encoder. Memory exhaustion surfaces as
// std::bad_alloc.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/errors/error.h"
#include "common/jsonwriter/writer.h"
#include "common/runtime/logger/entity.h"

namespace quillmere::logger {

class ObjectEncoder {
 public:
  // REQUIRES: `w` appends to `out`.
  ObjectEncoder(jsonwriter::Writer& w, std::string& out) : w_(w), out_(out) {}
  ObjectEncoder(const ObjectEncoder&) = delete;
  ObjectEncoder& operator=(const ObjectEncoder&) = delete;

  void AddString(std::string_view key, std::string_view value);
  void AddInt64(std::string_view key, int64_t value);
  void AddUint64(std::string_view key, uint64_t value);
  void AddBool(std::string_view key, bool value);
  // A non-finite value is written as the text "NaN", "+Inf" or "-Inf".
  void AddFloat64(std::string_view key, double value);
  // A nested object filled by `object`; the object's own error is returned after the
  // object is closed (what it wrote stays).
  [[nodiscard]] error AddObject(std::string_view key, const ObjectMarshaler& object);
  // `value` as JSON under `key`; nothing at all when it cannot be encoded (see above).
  [[nodiscard]] error AddReflected(std::string_view key, const std::any& value);

 private:
  jsonwriter::Writer& w_;
  std::string& out_;
};

// True when `value` can be encoded by AddReflected / writeAny.
bool canEncode(const std::any& value);

// Writes `value` as one JSON value. REQUIRES: canEncode(value); `w` appends to
// `out`; the writer is at a place where a value may follow (after a key, inside an
// array, or at the top).
void writeAny(jsonwriter::Writer& w, std::string& out, const std::any& value);

// Writes the number text `number` as one JSON value. REQUIRES: as for writeAny, and
// `number` is a valid JSON number.
void writeNumberText(jsonwriter::Writer& w, std::string& out, std::string_view number);

// The shortest text of a finite double in JSON number form: fixed notation for
// magnitudes from 1e-6 up to 1e21, otherwise exponent notation with at least one
// exponent digit ("1e-7", "1e+21").
void appendJSONNumber(std::string& out, double value);

}  // namespace quillmere::logger

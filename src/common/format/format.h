// printf-style formatting with the verbs %s, %d, %v, %+v, %x and %%.
//
// Values format themselves through the overload set
//   void formatValue(std::string& out, const T& value, bool withFieldNames);
// found by argument-dependent lookup, so a record declares its own %v / %+v form next
// to the record. Built-in forms: texts unchanged, integers in decimal, bool as
// true/false, floating point in shortest form, an `error` through its Format hook
// ("<nil>" when null), sequences as "[a b c]", optionals as their value or "<nil>".
//
// A verb without a value prints "%!v(MISSING)", a value without a verb is appended as
// "%!(EXTRA value)", an unknown verb as "%!c(value)". Formatting never fails and is
// safe on any thread.
#pragma once

#include <charconv>
#include <concepts>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/errors/error.h"

namespace quillmere::format {

// ---- built-in value forms -------------------------------------------------------
inline void formatValue(std::string& out, std::string_view v, bool) { out.append(v); }
inline void formatValue(std::string& out, const std::string& v, bool) { out.append(v); }
inline void formatValue(std::string& out, const char* v, bool) { out.append(v ? v : ""); }
inline void formatValue(std::string& out, bool v, bool) { out.append(v ? "true" : "false"); }

template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void formatValue(std::string& out, T v, bool) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
inline void formatValue(std::string& out, char v, bool) { formatValue(out, static_cast<int>(v), false); }

template <std::floating_point T>
void formatValue(std::string& out, T v, bool) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

inline void formatValue(std::string& out, const error& v, bool plus) {
  if (v) {
    v->Format(out, 'v', plus);
  } else {
    out.append("<nil>");
  }
}

// A value printed as a memory address (0x...).
struct Pointer {
  const void* p;
};
void formatValue(std::string& out, Pointer v, bool);

template <class T>
void formatValue(std::string& out, const std::vector<T>& v, bool plus);
template <class T>
void formatValue(std::string& out, const std::optional<T>& v, bool plus);

template <class T>
concept Formattable = requires(std::string& out, const T& v, bool plus) { formatValue(out, v, plus); };

template <class T>
void formatValue(std::string& out, const std::vector<T>& v, bool plus) {
  out.push_back('[');
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out.push_back(' ');
    formatValue(out, v[i], plus);
  }
  out.push_back(']');
}

template <class T>
void formatValue(std::string& out, const std::optional<T>& v, bool plus) {
  if (v) {
    formatValue(out, *v, plus);
  } else {
    out.append("<nil>");
  }
}

// Helper for records: "{a b}" in the default form, "{Name:a Other:b}" with field names.
class Record {
 public:
  Record(std::string& out, bool withFieldNames) : out_(out), plus_(withFieldNames) { out_.push_back('{'); }
  ~Record() { out_.push_back('}'); }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  template <class T>
  Record& Field(std::string_view name, const T& value) {
    if (!first_) out_.push_back(' ');
    first_ = false;
    if (plus_) {
      out_.append(name);
      out_.push_back(':');
    }
    formatValue(out_, value, plus_);
    return *this;
  }

 private:
  std::string& out_;
  const bool plus_;
  bool first_ = true;
};

// ---- type-erased arguments -------------------------------------------------------
enum class Kind { text, integer, other };

struct Arg {
  const void* value;
  // Writes the value for `verb` ('v' or 's'); `plus` selects the detailed form.
  void (*write)(std::string& out, const void* value, char verb, bool plus);
  Kind kind;
  // For Kind::text: the bytes; for Kind::integer: the value as 64-bit parts.
  std::string_view text;
  long long ivalue = 0;
  unsigned long long uvalue = 0;
  bool isUnsigned = false;
};

template <class T>
struct isErrorPointer : std::false_type {};
template <class E>
struct isErrorPointer<std::shared_ptr<E>> : std::bool_constant<std::is_base_of_v<ErrorValue, std::remove_cv_t<E>>> {};

template <class T>
void writeErased(std::string& out, const void* p, char verb, bool plus) {
  const T& v = *static_cast<const T*>(p);
  if constexpr (isErrorPointer<T>::value) {
    // Errors choose their own form per verb (an error with a code prints its code
    // alone under %s).
    if (v) {
      v->Format(out, verb == 's' ? 's' : 'v', plus);
    } else {
      out.append("<nil>");
    }
  } else {
    formatValue(out, v, plus);
  }
}

template <class T>
Arg makeArg(const T& v) {
  using D = std::decay_t<T>;
  Arg a{&v, &writeErased<T>, Kind::other, {}, 0, 0, false};
  if constexpr (std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<D, std::nullptr_t>) {
    a.kind = Kind::text;
    a.text = std::string_view(v);
  } else if constexpr (std::integral<D> && !std::same_as<D, bool>) {
    a.kind = Kind::integer;
    if constexpr (std::is_unsigned_v<D>) {
      a.uvalue = v;
      a.isUnsigned = true;
    } else {
      a.ivalue = v;
    }
  }
  return a;
}

// Formats `fmt` with the erased arguments.
std::string VFormat(std::string_view fmt, std::span<const Arg> args);

template <class... A>
std::string Sprintf(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return VFormat(fmt, {});
  } else {
    const Arg erased[] = {makeArg<A>(args)...};
    return VFormat(fmt, erased);
  }
}

// The default text form (%v) of one value.
template <class T>
std::string ToString(const T& v, bool withFieldNames = false) {
  std::string out;
  formatValue(out, v, withFieldNames);
  return out;
}

}  // namespace quillmere::format

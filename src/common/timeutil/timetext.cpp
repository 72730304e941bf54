#include "common/timeutil/timetext.h"

#include <charconv>
#include <cstdint>

namespace quillmere::timeutil {
namespace {

void putPadded(std::string& out, uint64_t v, int width) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (auto n = r.ptr - buf; n < width; ++n) out.push_back('0');
  out.append(buf, r.ptr);
}

void putYear(std::string& out, int64_t year) {
  uint64_t magnitude = static_cast<uint64_t>(year);
  if (year < 0) {
    out.push_back('-');
    magnitude = 0 - magnitude;
  }
  putPadded(out, magnitude, 4);
}

// ".d…" with trailing zeros dropped; nothing for a zero fraction.
void putFraction(std::string& out, int32_t nsec) {
  if (nsec == 0) return;
  char digits[9];
  auto v = static_cast<uint32_t>(nsec);
  for (int i = 8; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int n = 9;
  while (digits[n - 1] == '0') --n;
  out.push_back('.');
  out.append(digits, static_cast<size_t>(n));
}

void putCivil(std::string& out, const Civil& c, char separator) {
  putYear(out, c.year);
  out.push_back('-');
  putPadded(out, static_cast<uint64_t>(c.month), 2);
  out.push_back('-');
  putPadded(out, static_cast<uint64_t>(c.day), 2);
  out.push_back(separator);
  putPadded(out, static_cast<uint64_t>(c.hour), 2);
  out.push_back(':');
  putPadded(out, static_cast<uint64_t>(c.minute), 2);
  out.push_back(':');
  putPadded(out, static_cast<uint64_t>(c.second), 2);
  putFraction(out, c.nsec);
}

}  // namespace

std::string FormatRFC3339(const Time& t) {
  std::string out;
  out.reserve(40);
  putCivil(out, ToCivil(t), 'T');
  out.push_back('Z');
  return out;
}

std::string FormatTimeText(const Time& t) {
  std::string out;
  out.reserve(48);
  formatValue(out, t, false);
  return out;
}

void formatValue(std::string& out, const Time& t, bool /*withFieldNames*/) {
  putCivil(out, ToCivil(t), ' ');
  out += " +0000 UTC";
}

}  // namespace quillmere::timeutil

#include "common/timeutil/duration.h"

#include <cstdint>

#include "common/timeutil/quote.h"

namespace quillmere::timeutil {
namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr uint64_t kLimit = uint64_t{1} << 63;  // magnitude of the int64 minimum

struct unit {
  std::string_view name;
  uint64_t nanos;
};

constexpr unit kUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"\xC2\xB5s", 1000},  // micro sign U+00B5
    {"\xCE\xBCs", 1000},  // Greek small letter mu U+03BC
    {"ms", 1000000},
    {"s", 1000000000},
    {"m", 60ull * 1000000000},
    {"h", 3600ull * 1000000000},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::pair<Duration, error> fail(std::string_view text, std::string_view reason) {
  std::string msg = "invalid duration " + Quote(text);
  if (!reason.empty()) {
    msg += ": ";
    msg.append(reason);
  }
  return {Duration::zero(), NewError(std::move(msg))};
}

// Writes the digits of `v` backwards, ending just before `end`; returns the new start.
char* putInt(char* end, uint64_t v) {
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0);
  return end;
}

// Writes backwards the fraction of v / 10^prec (a point and its digits without
// trailing zeros, nothing when the fraction is zero); stores v / 10^prec in `v`.
char* putFrac(char* end, uint64_t& v, int prec) {
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    const auto digit = static_cast<char>(v % 10);
    print = print || digit != 0;
    if (print) *--end = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) *--end = '.';
  return end;
}

}  // namespace

std::pair<Duration, error> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s == "0") return {Duration::zero(), nullptr};
  if (s.empty()) return fail(text, "");

  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return fail(text, "");

    // Whole part.
    uint64_t whole = 0;
    size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      if (__builtin_mul_overflow(whole, 10, &whole) ||
          __builtin_add_overflow(whole, static_cast<uint64_t>(s[i] - '0'), &whole)) {
        return fail(text, "out of range");
      }
    }
    const bool hasWhole = i > 0;
    s.remove_prefix(i);

    // Fraction: up to 18 digits are kept; later digits are below a nanosecond for
    // every unit and only cut off.
    uint64_t frac = 0;
    uint64_t scale = 1;
    bool hasFrac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      for (i = 0; i < s.size() && isDigit(s[i]); ++i) {
        if (scale < 1000000000000000000ull) {
          frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
          scale *= 10;
        }
      }
      hasFrac = i > 0;
      s.remove_prefix(i);
    }
    if (!hasWhole && !hasFrac) return fail(text, "");

    // Unit.
    i = 0;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    const std::string_view name = s.substr(0, i);
    s.remove_prefix(i);
    if (name.empty()) return fail(text, "missing unit");
    uint64_t nanos = 0;
    for (const unit& u : kUnits) {
      if (u.name == name) nanos = u.nanos;
    }
    if (nanos == 0) return fail(text, "unknown unit " + Quote(name));

    uint64_t term = 0;
    if (__builtin_mul_overflow(whole, nanos, &term) || term > kLimit) return fail(text, "out of range");
    term += static_cast<uint64_t>(static_cast<uint128>(frac) * nanos / scale);
    if (term > kLimit || __builtin_add_overflow(total, term, &total) || total > kLimit) {
      return fail(text, "out of range");
    }
  }
  if (!neg && total == kLimit) return fail(text, "out of range");
  const int64_t value = neg ? static_cast<int64_t>(0 - total) : static_cast<int64_t>(total);
  return {Duration(value), nullptr};
}

std::string FormatDuration(Duration d) {
  char buf[40];
  char* const end = buf + sizeof buf;
  char* p = end;
  const int64_t count = d.count();
  const bool neg = count < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);

  if (u == 0) return "0s";
  if (u < 1000000000) {
    *--p = 's';
    int prec = 0;
    if (u < 1000) {
      *--p = 'n';
    } else if (u < 1000000) {
      prec = 3;
      *--p = '\xB5';  // micro sign U+00B5 in UTF-8: C2 B5
      *--p = '\xC2';
    } else {
      prec = 6;
      *--p = 'm';
    }
    p = putFrac(p, u, prec);
    p = putInt(p, u);
  } else {
    *--p = 's';
    p = putFrac(p, u, 9);
    p = putInt(p, u % 60);
    u /= 60;
    if (u > 0) {
      *--p = 'm';
      p = putInt(p, u % 60);
      u /= 60;
      if (u > 0) {
        *--p = 'h';
        p = putInt(p, u);
      }
    }
  }
  if (neg) *--p = '-';
  return std::string(p, end);
}

}  // namespace quillmere::timeutil

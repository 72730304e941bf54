#include "common/timeutil/timeparse.h"

#include <array>
#include <string>

#include "common/timeutil/quote.h"

namespace quillmere::timeutil {
namespace {

// A left-to-right reader over the input; every step reports whether it matched.
class cursor {
 public:
  explicit cursor(std::string_view s) : s_(s) {}

  bool done() const { return pos_ == s_.size(); }

  bool literal(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Either letter, for letters RFC 3339 allows in both cases.
  bool letter(char upper) { return literal(upper) || literal(static_cast<char>(upper - 'A' + 'a')); }

  // Exactly `n` decimal digits.
  bool digits(int n, int& out) {
    if (s_.size() - pos_ < static_cast<size_t>(n)) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      const char c = s_[pos_ + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += static_cast<size_t>(n);
    out = v;
    return true;
  }

  // One of `names` (all of length 3); stores its index.
  template <size_t N>
  bool name(const std::array<std::string_view, N>& names, int& out) {
    for (size_t i = 0; i < N; ++i) {
      if (s_.substr(pos_, 3) == names[i]) {
        pos_ += 3;
        out = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

  // A fraction of 1..9 digits after a point, as nanoseconds.
  bool fraction(int32_t& nsec) {
    size_t n = 0;
    int32_t v = 0;
    while (pos_ + n < s_.size() && s_[pos_ + n] >= '0' && s_[pos_ + n] <= '9') {
      if (n == 9) return false;
      v = v * 10 + (s_[pos_ + n] - '0');
      ++n;
    }
    if (n == 0) return false;
    for (size_t i = n; i < 9; ++i) v *= 10;
    pos_ += n;
    nsec = v;
    return true;
  }

 private:
  const std::string_view s_;
  size_t pos_ = 0;
};

struct fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t nsec = 0;
  int offsetSign = 1, offsetHour = 0, offsetMinute = 0;
};

// An empty text when the fields are in range, otherwise what is out of range.
std::string checkRanges(const fields& f) {
  if (f.month < 1 || f.month > 12) return "month out of range";
  if (f.day < 1 || f.day > DaysInMonth(f.year, f.month)) return "day out of range";
  if (f.hour > 23) return "hour out of range";
  if (f.minute > 59) return "minute out of range";
  if (f.second > 59) return "second out of range";
  if (f.offsetHour > 23 || f.offsetMinute > 59) return "zone offset out of range";
  return "";
}

Time toTime(const fields& f) {
  Time t;
  t.sec = DaysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second -
          f.offsetSign * (f.offsetHour * 3600 + f.offsetMinute * 60);
  t.nsec = f.nsec;
  return t;
}

std::pair<Time, error> fail(std::string_view form, std::string_view text, std::string_view reason) {
  std::string msg = "invalid ";
  msg.append(form);
  msg += " time ";
  msg += Quote(text);
  if (!reason.empty()) {
    msg += ": ";
    msg.append(reason);
  }
  return {Time{}, NewError(std::move(msg))};
}

std::pair<Time, error> finish(std::string_view form, std::string_view text, const fields& f) {
  const std::string bad = checkRanges(f);
  if (!bad.empty()) return fail(form, text, bad);
  return {toTime(f), nullptr};
}

}  // namespace

std::pair<Time, error> ParseRFC3339(std::string_view text) {
  constexpr std::string_view kForm = "RFC 3339";
  cursor c(text);
  fields f;
  if (!(c.digits(4, f.year) && c.literal('-') && c.digits(2, f.month) && c.literal('-') &&
        c.digits(2, f.day) && c.letter('T') && c.digits(2, f.hour) && c.literal(':') &&
        c.digits(2, f.minute) && c.literal(':') && c.digits(2, f.second))) {
    return fail(kForm, text, "");
  }
  if (c.literal('.') && !c.fraction(f.nsec)) return fail(kForm, text, "");
  if (!c.letter('Z')) {
    if (c.literal('-')) {
      f.offsetSign = -1;
    } else if (!c.literal('+')) {
      return fail(kForm, text, "");
    }
    if (!(c.digits(2, f.offsetHour) && c.literal(':') && c.digits(2, f.offsetMinute))) {
      return fail(kForm, text, "");
    }
  }
  if (!c.done()) return fail(kForm, text, "");
  return finish(kForm, text, f);
}

std::pair<Time, error> ParseRFC1123Z(std::string_view text) {
  constexpr std::string_view kForm = "RFC 1123";
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu",
                                                              "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  cursor c(text);
  fields f;
  int weekday = 0;
  int zone = 0;
  if (!(c.name(kDays, weekday) && c.literal(',') && c.literal(' ') && c.digits(2, f.day) &&
        c.literal(' ') && c.name(kMonths, f.month) && c.literal(' ') && c.digits(4, f.year) &&
        c.literal(' ') && c.digits(2, f.hour) && c.literal(':') && c.digits(2, f.minute) &&
        c.literal(':') && c.digits(2, f.second) && c.literal(' '))) {
    return fail(kForm, text, "");
  }
  if (c.literal('-')) {
    f.offsetSign = -1;
  } else if (!c.literal('+')) {
    return fail(kForm, text, "");
  }
  if (!c.digits(4, zone) || !c.done()) return fail(kForm, text, "");
  f.month += 1;
  f.offsetHour = zone / 100;
  f.offsetMinute = zone % 100;
  return finish(kForm, text, f);
}

}  // namespace quillmere::timeutil

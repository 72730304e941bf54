#include "common/timeutil/timeutil.h"

#include <limits>

namespace quillmere::timeutil {
namespace {

__extension__ typedef __int128 int128;

constexpr int64_t kNanosPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;

// Floor division and its remainder for a positive divisor.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if (a % b < 0) --q;
  return q;
}

}  // namespace

Time Now() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  Time t;
  t.sec = floorDiv(ns, kNanosPerSecond);
  t.nsec = static_cast<int32_t>(ns - t.sec * kNanosPerSecond);
  return t;
}

Duration Sub(const Time& a, const Time& b) {
  const int128 d = (static_cast<int128>(a.sec) - b.sec) * kNanosPerSecond + (a.nsec - b.nsec);
  if (d > std::numeric_limits<int64_t>::max()) return Duration::max();
  if (d < std::numeric_limits<int64_t>::min()) return Duration::min();
  return Duration(static_cast<int64_t>(d));
}

Time Add(const Time& t, Duration d) {
  const int64_t ns = d.count();
  int64_t addSec = ns / kNanosPerSecond;
  int64_t nsec = t.nsec + ns % kNanosPerSecond;
  if (nsec < 0) {
    nsec += kNanosPerSecond;
    --addSec;
  } else if (nsec >= kNanosPerSecond) {
    nsec -= kNanosPerSecond;
    ++addSec;
  }
  Time r;
  r.nsec = static_cast<int32_t>(nsec);
  if (__builtin_add_overflow(t.sec, addSec, &r.sec)) {
    r.sec = addSec < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return r;
}

// Civil-date conversions after the well-known era-based algorithm: years are
// grouped into 400-year eras of 146097 days, so every computation stays in int64
// for any `Time` whose day count fits.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;                                  // [0, 399]
  const int64_t mp = month > 2 ? month - 3 : month + 9;              // [0, 11]
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;                  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;         // [0, 146096]
  return era * 146097 + doe - 719468;
}

Civil ToCivil(const Time& t) {
  const int64_t days = floorDiv(t.sec, kSecondsPerDay);
  int64_t secOfDay = t.sec % kSecondsPerDay;  // not t.sec - days * 86400: that overflows at the extremes
  if (secOfDay < 0) secOfDay += kSecondsPerDay;
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;                                   // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                // [0, 11]
  Civil c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<int>(secOfDay / 3600);
  c.minute = static_cast<int>(secOfDay / 60 % 60);
  c.second = static_cast<int>(secOfDay % 60);
  c.nsec = t.nsec;
  return c;
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

}  // namespace quillmere::timeutil

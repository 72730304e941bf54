// Points in time and durations.
//
// `Time` is an instant in UTC: whole seconds since 1970-01-01T00:00:00Z plus a
// nanosecond part in [0, 1e9). It carries no zone: texts with an offset are converted
// to UTC when read, and every text form writes UTC. A default-constructed `Time` is
// the zero point in time, 0001-01-01T00:00:00Z, which the system uses for "not set".
// `Duration` is a signed 64-bit count of nanoseconds.
//
// All functions here are pure (except `Now`, which reads the wall clock), never fail
// and are safe on any thread.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>

namespace quillmere::timeutil {

using Duration = std::chrono::nanoseconds;

// Seconds from 0001-01-01T00:00:00Z to 1970-01-01T00:00:00Z, negated.
inline constexpr int64_t kZeroTimeSec = -62135596800;

struct Time {
  int64_t sec = kZeroTimeSec;  // seconds since 1970-01-01T00:00:00Z
  int32_t nsec = 0;            // nanoseconds, 0 <= nsec < 1e9

  // True for the zero point in time 0001-01-01T00:00:00Z.
  bool IsZero() const { return sec == kZeroTimeSec && nsec == 0; }

  friend auto operator<=>(const Time&, const Time&) = default;
  friend bool operator==(const Time&, const Time&) = default;
};

// The current wall-clock time (UTC).
Time Now();

// a - b, clamped to the range of `Duration` when the difference does not fit.
Duration Sub(const Time& a, const Time& b);

// t + d; the seconds saturate at the range of int64_t.
Time Add(const Time& t, Duration d);

// Calendar date and time of day of an instant in UTC.
struct Civil {
  int64_t year;  // proleptic Gregorian, astronomical numbering (year 0 exists)
  int month;     // 1..12
  int day;       // 1..31
  int hour;      // 0..23
  int minute;    // 0..59
  int second;    // 0..59
  int32_t nsec;  // 0..999999999
};

// The UTC calendar fields of `t`; valid for every representable `Time`.
Civil ToCivil(const Time& t);

// Days from 1970-01-01 to the given date (negative before it). REQUIRES: month in
// 1..12; `day` may exceed the month's length (it is counted on from day 1).
int64_t DaysFromCivil(int64_t year, int month, int day);

// Number of days in `month` (1..12) of `year`.
int DaysInMonth(int64_t year, int month);

}  // namespace quillmere::timeutil

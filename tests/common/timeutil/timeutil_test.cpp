/*
 * Tests the Time value and its calendar helpers. It covers the default value, ordering, Sub and
 * Add (which saturate at the int64 limits), Now against the system clock, and conversion from
 * seconds to civil dates and back. Time keeps whole seconds in sec and a nanosecond part in nsec.
 * After each Add the tests expect nsec to lie in 0 to 999999999, even when the seconds are
 * negative.
 */
#include "common/timeutil/timeutil.h"

#include <chrono>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace quillmere::timeutil {
namespace {

using std::chrono::nanoseconds;

TEST(TimeTest, DefaultIsTheZeroTime) {
  Time t;
  // -62135596800 is the second count of 0001-01-01 00:00:00, which the civil table also checks.
  // Only that second with nsec 0 is zero; a single extra nanosecond is not.
  EXPECT_EQ(t.sec, -62135596800);
  EXPECT_EQ(t.nsec, 0);
  EXPECT_TRUE(t.IsZero());
  EXPECT_FALSE((Time{0, 0}.IsZero()));
  EXPECT_FALSE((Time{-62135596800, 1}.IsZero()));
}

TEST(TimeTest, OrderComparesSecondsThenNanoseconds) {
  const Time a{100, 5};
  const Time b{100, 6};
  const Time c{101, 0};
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_GT(c, a);
  EXPECT_EQ(a, (Time{100, 5}));
  EXPECT_NE(a, b);
  // Time{} lies in year 1, so it sorts below the instant just before 1970.
  EXPECT_LT(Time{}, (Time{-1, 999999999}));
}

TEST(TimeTest, SubAndAdd) {
  struct row {
    const char* name;
    Time a, b;
    int64_t want;
  };
  // Sub gives a - b in nanoseconds. For "borrow" that is one second minus 800 ns: 1e9 - 800 =
  // 999999200. Differences beyond the int64 nanosecond range (about 292 years) clamp to the limits
  // instead of wrapping, so year 1 minus year 9999 gives INT64_MIN.
  const row rows[] = {
      {"equal", {10, 0}, {10, 0}, 0},
      {"borrow", {11, 100}, {10, 900}, 999999200},
      {"negative", {10, 0}, {11, 1}, -1000000001},
      {"before 1970", {-1, 500000000}, {-2, 0}, 1500000000},
      {"saturates high", {std::numeric_limits<int64_t>::max(), 0}, {0, 0}, std::numeric_limits<int64_t>::max()},
      {"saturates low", Time{}, {253402300799, 0}, std::numeric_limits<int64_t>::min()},
      {"largest that fits", {9223372036, 854775807}, {0, 0}, std::numeric_limits<int64_t>::max()},
  };
  for (const row& r : rows) {
    EXPECT_EQ(Sub(r.a, r.b).count(), r.want) << r.name;
  }

  EXPECT_EQ(Add(Time{10, 900000000}, nanoseconds(200000000)), (Time{11, 100000000}));
  EXPECT_EQ(Add(Time{10, 100000000}, nanoseconds(-200000000)), (Time{9, 900000000}));
  EXPECT_EQ(Add(Time{0, 0}, nanoseconds(-1)), (Time{-1, 999999999}));
  // -9223372036854775808 ns is -9223372037 s plus 145224192 ns, because 9223372037e9 -
  // 9223372036854775808 = 145224192. The result keeps nsec non-negative.
  EXPECT_EQ(Add(Time{5, 0}, nanoseconds(std::numeric_limits<int64_t>::min())),
            (Time{5 - 9223372037, 145224192}));
  // Adding past the largest second count leaves sec at INT64_MAX instead of wrapping to a negative
  // value.
  EXPECT_EQ(Add(Time{std::numeric_limits<int64_t>::max(), 0}, nanoseconds(5000000000)).sec,
            std::numeric_limits<int64_t>::max());
}

TEST(TimeTest, NowIsTheWallClock) {
  const auto before = std::chrono::system_clock::now().time_since_epoch();
  const Time now = Now();
  const auto after = std::chrono::system_clock::now().time_since_epoch();
  // sec times 1e9 fits in int64 for present-day seconds, so the sum can be compared with the
  // clock's nanosecond count.
  const int64_t ns = now.sec * 1000000000 + now.nsec;
  EXPECT_GE(ns, std::chrono::duration_cast<nanoseconds>(before).count());
  EXPECT_LE(ns, std::chrono::duration_cast<nanoseconds>(after).count());
  EXPECT_GE(now.nsec, 0);
  EXPECT_LT(now.nsec, 1000000000);
}

TEST(CivilTest, KnownDates) {
  struct row {
    int64_t sec;
    Civil want;
  };
  // Each row is checked both ways. ToCivil goes from seconds to a date, and DaysFromCivil * 86400
  // plus the time of day must give the seconds back. The March 1 rows of years 0, 1600 and 1900
  // sit just after the February of a leap century year and of a non-leap one.
  const row rows[] = {
      {0, {1970, 1, 1, 0, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59, 0}},
      {1773043235, {2026, 3, 9, 8, 0, 35, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0, 0}},
      {1709210096, {2024, 2, 29, 12, 34, 56, 0}},
      {-11670912000, {1600, 3, 1, 0, 0, 0, 0}},
      {-62135596800, {1, 1, 1, 0, 0, 0, 0}},
      {253402300799, {9999, 12, 31, 23, 59, 59, 0}},
      {-62162035200, {0, 3, 1, 0, 0, 0, 0}},
      {-2203891200, {1900, 3, 1, 0, 0, 0, 0}},
  };
  for (const row& r : rows) {
    const Civil c = ToCivil(Time{r.sec, 0});
    EXPECT_EQ(c.year, r.want.year) << r.sec;
    EXPECT_EQ(c.month, r.want.month) << r.sec;
    EXPECT_EQ(c.day, r.want.day) << r.sec;
    EXPECT_EQ(c.hour, r.want.hour) << r.sec;
    EXPECT_EQ(c.minute, r.want.minute) << r.sec;
    EXPECT_EQ(c.second, r.want.second) << r.sec;
    const int64_t days = DaysFromCivil(r.want.year, r.want.month, r.want.day);
    EXPECT_EQ(days * 86400 + r.want.hour * 3600 + r.want.minute * 60 + r.want.second, r.sec) << r.sec;
  }
}

// Converting the extreme second counts must give years of about ±292 billion without overflowing
// on the way.
TEST(CivilTest, ExtremeInstantsDoNotOverflow) {
  const Civil hi = ToCivil(Time{std::numeric_limits<int64_t>::max(), 999999999});
  EXPECT_EQ(hi.year, 292277026596);
  EXPECT_EQ(hi.second, 7);
  const Civil lo = ToCivil(Time{std::numeric_limits<int64_t>::min(), 0});
  EXPECT_EQ(lo.year, -292277022657);
}

// 1900 is divisible by 100 but not by 400, so its February has 28 days; 2000 is divisible by 400
// and gets 29.
TEST(CivilTest, DaysInMonth) {
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 4), 30);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
}

}  // namespace
}  // namespace quillmere::timeutil

/*
 * Checks the duration text functions against fixed tables. ParseDuration must turn text into a
 * nanosecond count or an error, FormatDuration must print a count as text, and the last test feeds
 * printed text back into the parser. Each table row holds its input and the exact expected count
 * or error message. Every loop streams the input into its failure messages, so a failing row names
 * itself.
 */
#include "common/timeutil/duration.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::timeutil {
namespace {

TEST(ParseDurationTest, Valid) {
  struct row {
    const char* text;
    int64_t want;
  };
  // Fractions are cut off, not rounded: "0.0000000009s" is under one nanosecond and expects 0, and
  // "1.0000000001s" keeps only 1000000000. Compound forms add up, so "1m30s" is 60e9 + 30e9 =
  // 90000000000. The int64 maximum also appears as "2562047h47m16.854775807s": 2562047*3600 +
  // 47*60 + 16 = 9223372036 seconds, and the nine fraction digits give 9223372036854775807 ns.
  const row rows[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"5s", 5000000000},
      {"300ms", 300000000},
      {"1m30s", 90000000000},
      {"1.5h", 5400000000000},
      {"2h45m", 9900000000000},
      {"10m", 600000000000},
      {"90s", 90000000000},
      {"1h30m", 5400000000000},
      {"-1.5h", -5400000000000},
      {"+5s", 5000000000},
      {"5.25s", 5250000000},
      {".5s", 500000000},
      {"5.s", 5000000000},
      {"1ns", 1},
      {"1us", 1000},
      {"1\xC2\xB5s", 1000},  // micro sign
      {"1\xCE\xBCs", 1000},  // Greek mu
      {"1.5ms", 1500000},
      {"1h1m1s1ms1us1ns", 3661001001001},
      {"0.3s", 300000000},
      {"1.0000000001s", 1000000000},
      {"0.000000001s", 1},
      {"0.0000000009s", 0},
      {"0.1234567891234567891234h", 444444440844},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"9223372036.854775807s", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<int64_t>::max()},
      {"00005s", 5000000000},
  };
  for (const row& r : rows) {
    auto [d, err] = ParseDuration(r.text);
    // Success is signalled by a null error pointer, so the count is only meaningful when err is
    // nullptr.
    EXPECT_EQ(err, nullptr) << r.text << ": " << ErrorText(err);
    EXPECT_EQ(d.count(), r.want) << r.text;
  }
}

TEST(ParseDurationTest, Invalid) {
  struct row {
    const char* text;
    const char* want;
  };
  // Every message starts with the whole input in quotes, and only some cases add a detail. The "5s
  // " and "5 s" rows show that the reported unknown unit includes the blank.
  // "9223372036854775807ns1ns" fails even though each part fits, because the sum leaves the int64
  // range. "2562048h" is just above the largest count. The 0xFF byte is shown escaped as \xff in
  // the message.
  const row rows[] = {
      {"", "invalid duration \"\""},
      {" ", "invalid duration \" \""},
      {" 5s", "invalid duration \" 5s\""},
      {"5s ", "invalid duration \"5s \": unknown unit \"s \""},
      {"5 s", "invalid duration \"5 s\": unknown unit \" s\""},
      {"-", "invalid duration \"-\""},
      {"+-5s", "invalid duration \"+-5s\""},
      {"abc", "invalid duration \"abc\""},
      {"10", "invalid duration \"10\": missing unit"},
      {"00", "invalid duration \"00\": missing unit"},
      {"1h30", "invalid duration \"1h30\": missing unit"},
      {"10x", "invalid duration \"10x\": unknown unit \"x\""},
      {"5S", "invalid duration \"5S\": unknown unit \"S\""},
      {"1d", "invalid duration \"1d\": unknown unit \"d\""},
      {".s", "invalid duration \".s\""},
      {"1.2.3s", "invalid duration \"1.2.3s\": missing unit"},
      {"s", "invalid duration \"s\""},
      {"9223372036854775808ns", "invalid duration \"9223372036854775808ns\": out of range"},
      {"-9223372036854775809ns", "invalid duration \"-9223372036854775809ns\": out of range"},
      {"2562048h", "invalid duration \"2562048h\": out of range"},
      {"99999999999999999999s", "invalid duration \"99999999999999999999s\": out of range"},
      {"9223372036854775807ns1ns", "invalid duration \"9223372036854775807ns1ns\": out of range"},
      {"1\xFFs", "invalid duration \"1\\xffs\": unknown unit \"\\xffs\""},
  };
  for (const row& r : rows) {
    auto [d, err] = ParseDuration(r.text);
    ASSERT_NE(err, nullptr) << r.text;
    EXPECT_EQ(err->Error(), r.want) << r.text;
    // A failed parse must still return a zero duration, so a caller never receives a partial sum.
    EXPECT_EQ(d.count(), 0) << r.text;
  }
}

TEST(FormatDurationTest, Forms) {
  struct row {
    int64_t ns;
    const char* want;
  };
  // Below one second the value is printed in ns, µs or ms with trailing fraction zeros dropped, so
  // 1100 ns prints as "1.1µs". From one second upward, minutes and seconds are printed whenever a
  // larger unit is present: 600e9 prints "10m0s" and 3600e9 prints "1h0m0s". The INT64_MIN row
  // checks that the extra nanosecond of the negative range prints as .854775808.
  const row rows[] = {
      {0, "0s"},
      {1, "1ns"},
      {42, "42ns"},
      {999, "999ns"},
      {1000, "1\xC2\xB5s"},
      {250000, "250\xC2\xB5s"},
      {1100, "1.1\xC2\xB5s"},
      {1500000, "1.5ms"},
      {2200001, "2.200001ms"},
      {999999999, "999.999999ms"},
      {1000000000, "1s"},
      {1500000000, "1.5s"},
      {1000000001, "1.000000001s"},
      {150000000000, "2m30s"},
      {600000000000, "10m0s"},
      {3600000000000, "1h0m0s"},
      {3600000000001, "1h0m0.000000001s"},
      {259380500000000, "72h3m0.5s"},
      {-1500000000, "-1.5s"},
      {-42, "-42ns"},
      {-250000, "-250\xC2\xB5s"},
      {-3600000000000, "-1h0m0s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(FormatDuration(Duration(r.ns)), r.want) << r.ns;
  }
}

TEST(FormatDurationTest, PrintedFormsReadBack) {
  // "1.5h" prints as "1h30m0s", so the check compares the two durations, not the two texts.
  const char* texts[] = {"1.5h", "2m30s", "250\xC2\xB5s", "-72h3m0.5s", "1.000000001s"};
  for (const char* text : texts) {
    auto [d, err] = ParseDuration(text);
    ASSERT_EQ(err, nullptr) << text;
    auto [again, err2] = ParseDuration(FormatDuration(d));
    ASSERT_EQ(err2, nullptr) << text;
    EXPECT_EQ(again, d) << text;
  }
}

}  // namespace
}  // namespace quillmere::timeutil

/*
 * Tests the time text functions. FormatRFC3339 and FormatTimeText turn a Time (seconds since 1970
 * plus nanoseconds) into text. ParseRFC3339 and ParseRFC1123Z read text back into a Time, and
 * format::Sprintf's %v must print the same text as FormatTimeText. Tables of valid input compare
 * exact Time values. Tables of invalid input compare the error text (only its prefix for RFC 1123)
 * and require the zero Time back. The read-back test requires FormatRFC3339 output to parse to the
 * value it came from.
 */
#include "common/timeutil/timetext.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "common/format/format.h"
#include "common/timeutil/timeparse.h"

namespace quillmere::timeutil {
namespace {

TEST(FormatRFC3339Test, Forms) {
  struct row {
    Time t;
    const char* want;
  };
  // The fraction is printed with trailing zeros dropped, and not at all when it is zero. {-1,
  // 999999999} shows that nsec counts forward from sec, so that instant is one nanosecond before
  // 1970. Years outside 0000 to 9999 still print: 10000 gets five digits, and year -1 gets a sign
  // before four digits.
  const row rows[] = {
      {Time{}, "0001-01-01T00:00:00Z"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{1773043235, 0}, "2026-03-09T08:00:35Z"},
      {{1773043235, 250000000}, "2026-03-09T08:00:35.25Z"},
      {{1773043235, 1}, "2026-03-09T08:00:35.000000001Z"},
      {{1773043235, 123456789}, "2026-03-09T08:00:35.123456789Z"},
      {{-1, 999999999}, "1969-12-31T23:59:59.999999999Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{253402300799, 0}, "9999-12-31T23:59:59Z"},
      {{-62162035200, 0}, "0000-03-01T00:00:00Z"},
      {{253402300800, 0}, "10000-01-01T00:00:00Z"},
      {{-62198755200, 0}, "-0001-01-01T00:00:00Z"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(FormatRFC3339(r.t), r.want) << r.want;
  }
}

// This form uses a blank between date and time and always ends in "+0000 UTC". It trims the
// fraction the same way as FormatRFC3339, so 100 ns prints as .0000001.
TEST(FormatTimeTextTest, Forms) {
  EXPECT_EQ(FormatTimeText(Time{1773043235, 250000000}), "2026-03-09 08:00:35.25 +0000 UTC");
  EXPECT_EQ(FormatTimeText(Time{1773043235, 0}), "2026-03-09 08:00:35 +0000 UTC");
  EXPECT_EQ(FormatTimeText(Time{}), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(FormatTimeText(Time{1773043235, 100}), "2026-03-09 08:00:35.0000001 +0000 UTC");
}

// Both %v and %+v must give the FormatTimeText form; the plus flag adds nothing for a Time.
TEST(FormatTimeTextTest, PercentVPrintsTheTimeText) {
  const Time t{1773043235, 500000000};
  EXPECT_EQ(format::Sprintf("at %v", t), "at 2026-03-09 08:00:35.5 +0000 UTC");
  EXPECT_EQ(format::Sprintf("%+v", t), "2026-03-09 08:00:35.5 +0000 UTC");
}

TEST(ParseRFC3339Test, Valid) {
  struct row {
    const char* text;
    Time want;
  };
  // T and Z are accepted in lower case. The offset is subtracted to get UTC, so 15:04:05-07:00 is
  // 22:04:05Z. That is the same second as the +00:00, -00:00 and +05:30 rows. An offset can move
  // the instant before Time{}: midnight of 0001-01-01 at +01:00 is -62135596800 - 3600 =
  // -62135600400.
  const row rows[] = {
      {"2026-03-09T08:00:35Z", {1773043235, 0}},
      {"2026-03-09t08:00:35z", {1773043235, 0}},
      {"2026-03-09T08:00:35.25Z", {1773043235, 250000000}},
      {"2026-03-09T08:00:35.1Z", {1773043235, 100000000}},
      {"2026-03-09T08:00:35.123456789Z", {1773043235, 123456789}},
      {"2026-03-09T08:00:35.000000001Z", {1773043235, 1}},
      {"2006-01-02T15:04:05-07:00", {1136239445, 0}},
      {"2006-01-02T22:04:05+00:00", {1136239445, 0}},
      {"2006-01-02T22:04:05-00:00", {1136239445, 0}},
      {"2006-01-03T03:34:05+05:30", {1136239445, 0}},
      {"2024-02-29T12:34:56Z", {1709210096, 0}},
      {"2000-02-29T00:00:00Z", {951782400, 0}},
      {"0001-01-01T00:00:00Z", Time{}},
      {"9999-12-31T23:59:59Z", {253402300799, 0}},
      {"1969-12-31T23:59:59.5Z", {-1, 500000000}},
      {"0001-01-01T00:00:00+01:00", {-62135600400, 0}},
  };
  for (const row& r : rows) {
    auto [t, err] = ParseRFC3339(r.text);
    EXPECT_EQ(err, nullptr) << r.text << ": " << ErrorText(err);
    EXPECT_EQ(t, r.want) << r.text;
  }
}

TEST(ParseRFC3339Test, Invalid) {
  struct row {
    const char* text;
    const char* want;
  };
  // Malformed text gets the bare message, with no detail. That covers missing parts, wrong digit
  // counts, a comma for the point, ten fraction digits, blanks or extra text, a zone name, and an
  // offset without its colon. Only well-formed fields whose value is out of range add a detail.
  // 1900 is not a leap year, so its February 29 fails. Second 60 is refused.
  const row rows[] = {
      {"", "invalid RFC 3339 time \"\""},
      {"2026-03-09", "invalid RFC 3339 time \"2026-03-09\""},
      {"2026-03-09 08:00:35Z", "invalid RFC 3339 time \"2026-03-09 08:00:35Z\""},
      {"2026-03-09T08:00:35", "invalid RFC 3339 time \"2026-03-09T08:00:35\""},
      {"2026-03-09T08:00Z", "invalid RFC 3339 time \"2026-03-09T08:00Z\""},
      {"2026-3-09T08:00:35Z", "invalid RFC 3339 time \"2026-3-09T08:00:35Z\""},
      {"26-03-09T08:00:35Z", "invalid RFC 3339 time \"26-03-09T08:00:35Z\""},
      {"2026-03-09T08:00:35.Z", "invalid RFC 3339 time \"2026-03-09T08:00:35.Z\""},
      {"2026-03-09T08:00:35.1234567891Z", "invalid RFC 3339 time \"2026-03-09T08:00:35.1234567891Z\""},
      {"2026-03-09T08:00:35,5Z", "invalid RFC 3339 time \"2026-03-09T08:00:35,5Z\""},
      {"2026-03-09T08:00:35+0100", "invalid RFC 3339 time \"2026-03-09T08:00:35+0100\""},
      {"2026-03-09T08:00:35+01", "invalid RFC 3339 time \"2026-03-09T08:00:35+01\""},
      {"2026-03-09T08:00:35ZZ", "invalid RFC 3339 time \"2026-03-09T08:00:35ZZ\""},
      {"2026-03-09T08:00:35Z ", "invalid RFC 3339 time \"2026-03-09T08:00:35Z \""},
      {" 2026-03-09T08:00:35Z", "invalid RFC 3339 time \" 2026-03-09T08:00:35Z\""},
      {"2026-03-09T08:00:35UTC", "invalid RFC 3339 time \"2026-03-09T08:00:35UTC\""},
      {"2026-00-09T08:00:35Z", "invalid RFC 3339 time \"2026-00-09T08:00:35Z\": month out of range"},
      {"2026-13-09T08:00:35Z", "invalid RFC 3339 time \"2026-13-09T08:00:35Z\": month out of range"},
      {"2026-03-00T08:00:35Z", "invalid RFC 3339 time \"2026-03-00T08:00:35Z\": day out of range"},
      {"2026-04-31T08:00:35Z", "invalid RFC 3339 time \"2026-04-31T08:00:35Z\": day out of range"},
      {"2023-02-29T08:00:35Z", "invalid RFC 3339 time \"2023-02-29T08:00:35Z\": day out of range"},
      {"1900-02-29T08:00:35Z", "invalid RFC 3339 time \"1900-02-29T08:00:35Z\": day out of range"},
      {"2026-03-09T24:00:00Z", "invalid RFC 3339 time \"2026-03-09T24:00:00Z\": hour out of range"},
      {"2026-03-09T08:60:35Z", "invalid RFC 3339 time \"2026-03-09T08:60:35Z\": minute out of range"},
      {"2026-03-09T08:00:60Z", "invalid RFC 3339 time \"2026-03-09T08:00:60Z\": second out of range"},
      {"2026-03-09T08:00:35+24:00", "invalid RFC 3339 time \"2026-03-09T08:00:35+24:00\": zone offset out of range"},
      {"2026-03-09T08:00:35+01:60", "invalid RFC 3339 time \"2026-03-09T08:00:35+01:60\": zone offset out of range"},
  };
  for (const row& r : rows) {
    auto [t, err] = ParseRFC3339(r.text);
    ASSERT_NE(err, nullptr) << r.text;
    EXPECT_EQ(err->Error(), r.want) << r.text;
    // A failed parse must return the zero Time that IsZero reports, which lies in year 1, not in
    // 1970.
    EXPECT_TRUE(t.IsZero()) << r.text;
  }
}

TEST(ParseRFC3339Test, PrintedFormReadsBack) {
  // {-1, 1} covers a fraction before 1970. The last entry is the final nanosecond of year 9999 and
  // needs all nine fraction digits.
  const Time times[] = {{1773043235, 250000000}, {-1, 1}, Time{}, {253402300799, 999999999}};
  for (const Time& t : times) {
    auto [back, err] = ParseRFC3339(FormatRFC3339(t));
    ASSERT_EQ(err, nullptr) << FormatRFC3339(t);
    EXPECT_EQ(back, t) << FormatRFC3339(t);
  }
}

TEST(ParseRFC1123ZTest, Valid) {
  struct row {
    const char* text;
    Time want;
  };
  // The +0130 row shows the offset being subtracted: 09:30:35 local time is 08:00:35 UTC.
  const row rows[] = {
      {"Mon, 09 Mar 2026 08:00:35 +0000", {1773043235, 0}},
      {"Mon, 09 Mar 2026 09:30:35 +0130", {1773043235, 0}},
      {"Mon, 02 Jan 2006 15:04:05 -0700", {1136239445, 0}},
      {"Thu, 29 Feb 2024 12:34:56 +0000", {1709210096, 0}},
      {"Sun, 31 Dec 9999 23:59:59 +0000", {253402300799, 0}},
  };
  for (const row& r : rows) {
    auto [t, err] = ParseRFC1123Z(r.text);
    EXPECT_EQ(err, nullptr) << r.text << ": " << ErrorText(err);
    EXPECT_EQ(t, r.want) << r.text;
  }
}

TEST(ParseRFC1123ZTest, Invalid) {
  // The rows expect a two-digit day, a capitalised three-letter month, a four-digit year, seconds,
  // and a four-digit numeric offset with no trailing text. "30 Feb" shows that the day is checked
  // against its month. "+0099" shows that the offset's minutes are range-checked.
  const char* texts[] = {
      "",
      "Mon, 9 Mar 2026 08:00:35 +0000",
      "Mon 09 Mar 2026 08:00:35 +0000",
      "Xyz, 09 Mar 2026 08:00:35 +0000",
      "Mon, 09 March 2026 08:00:35 +0000",
      "Mon, 09 mar 2026 08:00:35 +0000",
      "Mon, 09 Mar 26 08:00:35 +0000",
      "Mon, 09 Mar 2026 08:00 +0000",
      "Mon, 09 Mar 2026 08:00:35 UTC",
      "Mon, 09 Mar 2026 08:00:35 +00:00",
      "Mon, 09 Mar 2026 08:00:35 +0000 ",
      "Mon, 09 Mar 2026T08:00:35 +0000",
      "Mon, 30 Feb 2026 08:00:35 +0000",
      "Mon, 09 Mar 2026 25:00:35 +0000",
      "Mon, 09 Mar 2026 08:00:35 +0099",
      "2026-03-09T08:00:35Z",
  };
  for (const char* text : texts) {
    auto [t, err] = ParseRFC1123Z(text);
    ASSERT_NE(err, nullptr) << text;
    // rfind starting at position 0 can only match at the start, so this is a prefix test that
    // leaves the detail unchecked.
    EXPECT_EQ(err->Error().rfind("invalid RFC 1123 time \"", 0), 0u) << err->Error();
    EXPECT_TRUE(t.IsZero()) << text;
  }
}

}  // namespace
}  // namespace quillmere::timeutil

/*
 * Tests the text encoder's pieces: itoa's zero padding, formatTime's microsecond timestamps,
 * formatFileName's caller text with its trailing colon, and textLine, which joins them into one
 * line. Each test runs a table of rows through one call and compares the whole result. The helpers
 * append to a caller-owned buffer, so itoa's rows start from "x" to show that earlier contents are
 * kept. `at` builds each time point from calendar parts, so rows can give fractions down to
 * nanoseconds.
 */
#include "common/runtime/logger/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace quillmere::logger {
namespace {

using namespace std::chrono;

// Adds the parts as a nanosecond duration and then casts to the system clock's own tick, so on a
// clock coarser than nanoseconds the fraction is truncated.
system_clock::time_point at(year_month_day day, hours h, minutes m, seconds s, nanoseconds ns) {
  return system_clock::time_point(
      duration_cast<system_clock::duration>(sys_days(day).time_since_epoch() + h + m + s + ns));
}

// itoa pads with zeros up to the width and never cuts a wider number. The minus sign goes before
// the padding (-5 at width 3 gives "-005"). The width is capped at 20 digits, so width 25 yields
// 20 characters.
TEST(Itoa, WidthsAndValues) {
  struct Row {
    const char* name;
    long long value;
    int width;
    const char* want;
  };
  const Row rows[] = {
      {"zero, width 1", 0, 1, "0"},
      {"zero, no width", 0, -1, "0"},
      {"padded to 2", 7, 2, "07"},
      {"padded to 4", 42, 4, "0042"},
      {"padded to 6", 5, 6, "000005"},
      {"wider than width", 12345, 2, "12345"},
      {"exact width", 59, 2, "59"},
      {"width 0 adds nothing", 8, 0, "8"},
      {"large", 9223372036854775807LL, 1, "9223372036854775807"},
      {"negative, padded", -5, 3, "-005"},
      {"width above 20", 1, 25, "00000000000000000001"},
  };
  for (const Row& r : rows) {
    std::string buf = "x";
    itoa(buf, r.value, r.width);
    EXPECT_EQ(buf, std::string("x") + r.want) << r.name;
  }
}

// The fraction is truncated, not rounded, to microseconds: 123456999 ns gives .123456. Times
// before the epoch still format as ordinary calendar fields.
TEST(FormatTime, Layout) {
  struct Row {
    const char* name;
    system_clock::time_point t;
    const char* want;
  };
  const Row rows[] = {
      {"5 microseconds past midnight on 2 January", at(2026y / January / 2, 0h, 0min, 0s, 5us),
       "2026/01/02 00:00:00.000005"},
      {"nanoseconds truncated", at(2026y / March / 9, 8h, 0min, 35s, 123456999ns), "2026/03/09 08:00:35.123456"},
      {"last microsecond of a year", at(1999y / December / 31, 23h, 59min, 59s, 999999us),
       "1999/12/31 23:59:59.999999"},
      {"the epoch", system_clock::time_point{}, "1970/01/01 00:00:00.000000"},
      {"before the epoch", at(1969y / July / 20, 20h, 17min, 40s, 0ns), "1969/07/20 20:17:40.000000"},
  };
  for (const Row& r : rows) {
    std::string buf;
    formatTime(buf, r.t);
    EXPECT_EQ(buf, r.want) << r.name;
  }
}

TEST(FormatFileName, LastTwoPathElements) {
  struct Row {
    const char* name;
    const char* file;
    unsigned line;
    const char* want;
  };
  const Row rows[] = {
      {"full path", "/work/main/src/listeners/handler.cpp", 57, "listeners/handler.cpp:57:"},
      {"two elements", "listeners/handler.cpp", 3, "listeners/handler.cpp:3:"},
      {"bare file", "main", 12, "main:12:"},
      {"single leading separator", "/main", 9, "/main:9:"},
      {"rooted two elements", "/a/b", 2, "/a/b:2:"},
      {"three elements", "x/a/b", 1, "a/b:1:"},
      {"unknown position", "", 44, "????:0:"},
      {"line without padding", "a/b/c", 100000, "b/c:100000:"},
  };
  for (const Row& r : rows) {
    std::string buf;
    formatFileName(buf, callerPosition{r.file, r.line});
    EXPECT_EQ(buf, r.want) << r.name;
  }
}

// textLine adds a line feed only when the message does not already end with one, so "a\n\nb" gains
// one and "done\n" gains none. An empty transaction ID leaves two spaces before the caller. The
// level text is used as given, padding included, followed by one space.
TEST(TextLine, WholeLine) {
  const auto t = at(2026y / March / 9, 8h, 0min, 35s, 123456789ns);
  const callerPosition pos{"/build/src/listeners/handler.cpp", 57};
  struct Row {
    const char* name;
    const char* txid;
    const char* level;
    const char* message;
    const char* want;
  };
  const Row rows[] = {
      {"info line", "req-42", "INFO  ", "Handler: request received",
       "2026/03/09 08:00:35.123456 edge-gw-01 SCRIPTING-PLUGIN req-42 listeners/handler.cpp:57: INFO   Handler: "
       "request received\n"},
      {"message ending with a line feed", "req-42", "WARN  ", "done\n",
       "2026/03/09 08:00:35.123456 edge-gw-01 SCRIPTING-PLUGIN req-42 listeners/handler.cpp:57: WARN   done\n"},
      {"empty message", "req-42", "DEBUG ", "",
       "2026/03/09 08:00:35.123456 edge-gw-01 SCRIPTING-PLUGIN req-42 listeners/handler.cpp:57: DEBUG  \n"},
      {"empty transaction ID", "", "INFO  ", "m",
       "2026/03/09 08:00:35.123456 edge-gw-01 SCRIPTING-PLUGIN  listeners/handler.cpp:57: INFO   m\n"},
      {"only the last line feed counts", "t", "ERROR ", "a\n\nb",
       "2026/03/09 08:00:35.123456 edge-gw-01 SCRIPTING-PLUGIN t listeners/handler.cpp:57: ERROR  a\n\nb\n"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(textLine(t, "edge-gw-01", "SCRIPTING-PLUGIN", r.txid, pos, r.level, r.message), r.want) << r.name;
  }
}

}  // namespace
}  // namespace quillmere::logger

/*
 * Checks that parseMajorVersion reads an optional sign and the leading decimal digits of a version
 * text into an int32, and returns whether it parsed; `got` is compared only for rows that parse.
 */
#include "listeners/version.h"

#include <gtest/gtest.h>

namespace quillmere::listeners {
namespace {

TEST(Version, ParsesTheMajorVersion) {
  struct Row {
    const char* output;
    bool ok;
    int32_t major;
  };
  // A newline may follow a '.' but not bare digits, so "7\n" fails while "5.1.16\n" passes;
  // 2147483648 overflows int32 and is refused.
  const Row rows[] = {
      {"5.1.16\n", true, 5},      {"7", true, 7},          {"-3.2", true, -3},       {"+4.0", true, 4},
      {"7\n", false, 0},          {"", false, 0},          {".5", false, 0},         {"v5.1", false, 0},
      {"2147483648.1", false, 0}, {"2147483647", true, 2147483647}, {" 5.1", false, 0}, {"-", false, 0},
  };
  for (const auto& row : rows) {
    int32_t got = 0;
    EXPECT_EQ(parseMajorVersion(row.output, got), row.ok) << '"' << row.output << '"';
    if (row.ok) {
      EXPECT_EQ(got, row.major) << row.output;
    }
  }
}

}  // namespace
}  // namespace quillmere::listeners

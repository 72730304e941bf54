/*
 * Checks the JSON string escaper: AppendString puts quotes around the escaped text and
 * AppendEscaped adds none, and both append to what the caller's buffer already holds. The table
 * compares output with and without HTML escaping for control characters, multi-byte sequences and
 * malformed bytes. Two more tests check a large input for exact length and, in optimised builds
 * without the address sanitizer, for time.
 */
#include "common/jsonwriter/escape.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::jsonwriter {
namespace {

// One case: the raw input and its quoted, escaped output with and without the HTML escapes; name
// labels a failure.
struct row {
  const char* name;
  std::string in;
  std::string withHTML;     // expected with the HTML escapes
  std::string withoutHTML;  // expected without them
};

TEST(EscapeTest, Table) {
  using namespace std::string_literals;
  const row rows[] = {
      {"empty", "", R"("")", R"("")"},
      {"plain", "hello world", R"("hello world")", R"("hello world")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")", R"("a\"b\\c")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
      {"other controls", "\x01\x1f"s + '\0', R"("\u0001\u001f\u0000")", R"("\u0001\u001f\u0000")"},
      {"DEL is plain", "\x7f", "\"\x7f\"", "\"\x7f\""},
      {"html", "<a href=x&y>", R"("\u003ca href=x\u0026y\u003e")", R"("<a href=x&y>")"},
      {"two-byte", "caf\xC3\xA9", "\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {"three-byte", "\xE2\x82\xAC", "\"\xE2\x82\xAC\"", "\"\xE2\x82\xAC\""},
      {"four-byte", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x8F\xBF\xBF\""},
      {"line separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")", R"("a\u2028b\u2029")"},
      {"neighbour of separators", "\xE2\x80\xAA", "\"\xE2\x80\xAA\"", "\"\xE2\x80\xAA\""},
      {"stray continuation", "a\x80" "b", R"("a\ufffdb")", R"("a\ufffdb")"},
      {"lone lead at end", "a\xC3", R"("a\ufffd")", R"("a\ufffd")"},
      {"lead then ASCII", "\xC3(", R"("\ufffd(")", R"("\ufffd(")"},
      {"truncated three-byte", "\xE2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"overlong two-byte", "\xC0\xAF", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
      {"overlong three-byte", "\xE0\x80\xAF", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"F5 lead", "\xF5\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"invalid then valid", "\xFF\xC3\xA9", "\"\\ufffd\xC3\xA9\"", "\"\\ufffd\xC3\xA9\""},
      {"latin-1 text", "caf\xE9!", R"("caf\ufffd!")", R"("caf\ufffd!")"},
      {"mixed", "x<\n\xE2\x80\xA8\x80y", R"("x\u003c\n\u2028\ufffdy")", "\"x<\\n\\u2028\\ufffdy\""},
  };
  for (const row& r : rows) {
    // Starting from a non-empty buffer checks that AppendString appends rather than overwrites.
    std::string out = "prefix:";
    AppendString(out, r.in, true);
    EXPECT_EQ(out, "prefix:" + r.withHTML) << r.name;
    // Cleared so that the second call's output can be compared on its own.
    out.clear();
    AppendString(out, r.in, false);
    EXPECT_EQ(out, r.withoutHTML) << r.name;
  }
}

// Escaping still applies, no quotes are added, and the brackets around it stay in place.
TEST(EscapeTest, AppendEscapedWritesNoQuotes) {
  std::string out = "[";
  AppendEscaped(out, "a\"<", true);
  out += "]";
  EXPECT_EQ(out, R"([a\"\u003c])");
}

TEST(EscapeTest, LargeTextsAreCopiedIntact) {
  std::string big(10 * 1024 * 1024, 'x');
  big[5 * 1024 * 1024] = '<';
  big.back() = '\n';
  std::string out;
  AppendString(out, big, true);
  ASSERT_EQ(out.size(), big.size() + 2 + 5 + 1);
  // Input index 5 MiB sits at output index 5 MiB + 1. Starting three bytes earlier yields three x,
  // the six-byte escape and one x: ten characters.
  EXPECT_EQ(out.substr(5 * 1024 * 1024 - 2, 10), "xxx\\u003cx");  // out[0] is the quote
  // The last four bytes are the x before the newline, the two-character \n escape and the closing
  // quote.
  EXPECT_EQ(out.substr(out.size() - 4), "x\\n\"");
}

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
// Guards against work that grows faster than the input (re-scanning, repeated
// reallocation). On an idle machine this takes a few tenths of a second; the bound
// is loose because test machines are shared.
TEST(EscapeTest, HundredMegabytesEscapeQuickly) {
  const std::string big(100 * 1000 * 1000, 'a');
  std::string out;
  const auto start = std::chrono::steady_clock::now();
  AppendString(out, big, true);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(out.size(), big.size() + 2);
  // Plain ASCII adds only the two quotes. The 10 000 ms bound sits far above the expected time.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 10000);
}
#endif

}  // namespace
}  // namespace quillmere::jsonwriter

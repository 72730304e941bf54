/*
 * Checks the streaming JSON Writer: calls such as BeginObject, Key, a value call and EndObject
 * append to the caller's string in call order. The writer inserts commas itself and, in indented
 * mode, newlines and indentation. writeSample builds one record, so the compact and indented tests
 * compare the same sequence of calls.
 */
#include "common/jsonwriter/writer.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::jsonwriter {
namespace {

// One record with every kind of value, nested containers and empty ones.
void writeSample(Writer& w) {
  // Each Key here is followed by exactly one value call, Member writes a key and a string value in
  // one step, and each Begin is closed by its matching End.
  w.BeginObject();
  w.Member("name", "a<b");
  w.Key("count");
  w.Int(-42);
  w.Key("big");
  // The largest uint64 needs Uint and comes out as its full twenty digits.
  w.Uint(std::numeric_limits<uint64_t>::max());
  w.Key("ok");
  w.Bool(true);
  w.Key("no");
  w.Bool(false);
  w.Key("none");
  w.Null();
  w.Key("list");
  w.BeginArray();
  w.Int(1);
  w.BeginObject();
  w.Member("k", "v");
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.Key("empty");
  w.BeginObject();
  w.EndObject();
  w.EndObject();
}

TEST(WriterTest, CompactKeepsTheCallersOrder) {
  std::string out;
  Writer w(out);
  writeSample(w);
  // The '<' in a value is escaped by default, and members appear in call order, not sorted.
  EXPECT_EQ(out,
            R"({"name":"a\u003cb","count":-42,"big":18446744073709551615,"ok":true,"no":false,)"
            R"("none":null,"list":[1,{"k":"v"},[]],"empty":{}})");
}

TEST(WriterTest, HTMLEscapingCanBeSwitchedOff) {
  std::string out;
  Writer w(out, Options{.escapeHTML = false});
  w.BeginObject();
  w.Member("<key>", "a&b\xE2\x80\xA8");
  w.EndObject();
  EXPECT_EQ(out, R"({"<key>":"a&b\u2028"})");
}

TEST(WriterTest, IndentedForm) {
  std::string out;
  Writer w(out, Options{.indent = true});
  writeSample(w);
  // Indented output uses two spaces per level, a space after each colon and no trailing newline.
  // Empty containers stay on one line as {} and [].
  EXPECT_EQ(out,
            "{\n"
            "  \"name\": \"a\\u003cb\",\n"
            "  \"count\": -42,\n"
            "  \"big\": 18446744073709551615,\n"
            "  \"ok\": true,\n"
            "  \"no\": false,\n"
            "  \"none\": null,\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    },\n"
            "    []\n"
            "  ],\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(WriterTest, IndentedListOfRecords) {
  std::string out;
  Writer w(out, Options{.indent = true});
  w.BeginArray();
  for (int i = 0; i < 2; ++i) {
    w.BeginObject();
    w.Member("OriginID", i == 0 ? "a" : "b");
    w.Key("ActualSendIdenticalCounter");
    w.Int(i);
    w.EndObject();
  }
  w.EndArray();
  EXPECT_EQ(out,
            "[\n"
            "  {\n"
            "    \"OriginID\": \"a\",\n"
            "    \"ActualSendIdenticalCounter\": 0\n"
            "  },\n"
            "  {\n"
            "    \"OriginID\": \"b\",\n"
            "    \"ActualSendIdenticalCounter\": 1\n"
            "  }\n"
            "]");

  // An empty array stays [] even when indenting.
  std::string empty;
  Writer e(empty, Options{.indent = true});
  e.BeginArray();
  e.EndArray();
  EXPECT_EQ(empty, "[]");
}

// A value with no enclosing container is written bare, and the empty string still gets its quotes.
TEST(WriterTest, TopLevelScalarsAndExtremes) {
  std::string out;
  Writer w(out);
  w.Int(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(out, "-9223372036854775808");
  std::string s;
  Writer ws(s);
  ws.String("");
  EXPECT_EQ(s, R"("")");
}

}  // namespace
}  // namespace quillmere::jsonwriter

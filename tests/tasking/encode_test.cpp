#include "tasking/encode.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmere::tasking {
namespace {

ScriptPluginReturnMessage sample() {
  ScriptPluginReturnMessage r;
  r.ExecutionID = "exec-1";
  r.OriginID = "origin-7";
  r.Status = "Success";
  r.Stdout = "a<b>&c\n";
  r.Stderr = "";
  r.TimestampUTC = timeutil::Time{1773043235, 250000000};
  r.ErrorCategory = "Execution_Completed";
  r.ExecutionContext = "System";
  r.ExecutedBy = "System";
  return r;
}

TEST(EncodeResultTest, MembersInOrderAndAbsentResultAsEmptyText) {
  auto [text, err] = EncodeResult(sample());
  ASSERT_EQ(err, nullptr);
  // TimestampUTC keeps its fraction without trailing zeros: 250000000 ns is written as 35.25.
  EXPECT_EQ(text,
            R"({"executionID":"exec-1","originID":"origin-7","status":"Success",)"
            R"("stdout":"a\u003cb\u003e\u0026c\n","stderr":"","result":"",)"
            R"("timestampUTC":"2026-03-09T08:00:35.25Z","errorCategory":"Execution_Completed",)"
            R"("executionContext":"System","executedBy":"System"})");
}

TEST(EncodeResultTest, EmptyMessage) {
  auto [text, err] = EncodeResult(ScriptPluginReturnMessage{});
  ASSERT_EQ(err, nullptr);
  // A default message still writes every member, with the default time as a full timestamp.
  EXPECT_EQ(text,
            R"({"executionID":"","originID":"","status":"","stdout":"","stderr":"","result":"",)"
            R"("timestampUTC":"0001-01-01T00:00:00Z","errorCategory":"","executionContext":"","executedBy":""})");
}

TEST(EncodeResultTest, ResultForms) {
  struct row {
    const char* name;
    std::optional<ResultValue> result;
    const char* want;
  };
  const row rows[] = {
      {"text", ResultValue{std::string("<x>")}, R"("\u003cx\u003e")"},
      {"no objects", ResultValue{std::vector<JSON>{}}, "[]"},
      {"objects in ascending byte order",
       ResultValue{std::vector<JSON>{{{"b", "2"}, {"a", "1"}, {"B", "3"}, {"\xC3\xA9", "4"}}, {}, {{"k", "\xFF"}}}},
       "[{\"B\":\"3\",\"a\":\"1\",\"b\":\"2\",\"\xC3\xA9\":\"4\"},{},{\"k\":\"\\ufffd\"}]"},
  };
  for (const row& r : rows) {
    ScriptPluginReturnMessage m;
    m.Result = r.result;
    auto [text, err] = EncodeResult(m);
    ASSERT_EQ(err, nullptr) << r.name;
    // The result member is found by its text together with the timestampUTC key that must follow
    // it.
    const std::string want = std::string(R"("result":)") + r.want + R"(,"timestampUTC")";
    EXPECT_NE(text.find(want), std::string::npos) << r.name << ": " << text;
  }
}

TEST(EncodeResultTest, ReadersGetTheTextsBack) {
  ScriptPluginReturnMessage m = sample();
  // The length 21 keeps the literal's own bytes, then a NUL byte, a three-byte and a four-byte
  // UTF-8 character are added; parsing the output must give them all back unchanged.
  m.Stdout = std::string("tab\t quote\" back\\ nul", 21) + std::string(1, '\0') + "\xE2\x80\xA8 \xF0\x9F\x98\x80";
  m.Stderr = "line\r\n\x01";
  auto [text, err] = EncodeResult(m);
  ASSERT_EQ(err, nullptr);
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["stdout"].get<std::string>(), m.Stdout);
  EXPECT_EQ(parsed["stderr"].get<std::string>(), m.Stderr);
}

TEST(EncodeResultTest, TimestampOutsideFourDigitYearsIsAnError) {
  ScriptPluginReturnMessage m = sample();
  m.TimestampUTC = timeutil::Time{253402300800, 0};  // 10000-01-01
  auto [text, err] = EncodeResult(m);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "json: cannot encode timestampUTC: year 10000 outside of range [0,9999]");
  // On refusal no partial text is returned.
  EXPECT_TRUE(text.empty());
}

TEST(EncodeResultTest, LargeOutputIsWrittenWhole) {
  ScriptPluginReturnMessage m = sample();
  m.Stdout.assign(64 * 1024 * 1024, 'o');
  m.Stdout[1000] = '<';
  m.Stderr.assign(1024, 'e');
  const auto start = std::chrono::steady_clock::now();
  auto [text, err] = EncodeResult(m);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(err, nullptr);
  // 230 bytes of message around the two texts; "<" grows by five bytes.
  EXPECT_EQ(text.size(), 230 + m.Stdout.size() + 5 + m.Stderr.size());
  EXPECT_EQ(text.compare(0, 39, R"({"executionID":"exec-1","originID":"ori)"), 0);
  const std::string tail = R"(eeee","result":"","timestampUTC":"2026-03-09T08:00:35.25Z",)"
                           R"("errorCategory":"Execution_Completed","executionContext":"System","executedBy":"System"})";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(text.substr(75 + 997, 12), "ooo\\u003cooo");  // 75 bytes precede the stdout text
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // A guard against work that grows faster than the input, not a benchmark: an idle
  // machine needs a small fraction of this; shared test machines are slower.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 10000);
#else
  (void)elapsed;
#endif
}

}  // namespace
}  // namespace quillmere::tasking

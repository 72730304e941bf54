// The texts of the result message through the binary: JSON escaping of what
// scripts print, invalid UTF-8 and NUL bytes, and a 100 MB output.
#include <cstring>
#include <iostream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

// One script and what its JSON result must hold after decoding. raw is matched against the
// undecoded response body, so it pins the escaped form; for the invalid-UTF-8 cases raw is only
// the start of the value, and the replacement is checked through out.
struct TextCase {
  const char* name;
  const char* body;             // the script
  std::string out;              // "stdout" after decoding the JSON
  std::string err;              // "stderr" after decoding the JSON
  const char* raw;              // must appear in the body bytes as written
};

// Parameterised by TextCase; each test name comes from TextCase::name.
class ResultTextTest : public PluginTest, public ::testing::WithParamInterface<TextCase> {};

// Checks one script's output three ways: the escaped fragment in the raw body, the decoded stdout
// and stderr, and an empty "result" field.
TEST_P(ResultTextTest, ComesBackAsTheRulesSay) {
  const TextCase& c = GetParam();
  const Exchange x = Send(TaskRequest().Body(c.body).Build());
  ASSERT_TRUE(x.Answered());
  const std::string& body = x.response().body;
  EXPECT_NE(body.find(c.raw), std::string::npos) << "missing " << c.raw << " in " << body;
  const Json result = x.Result();
  EXPECT_EQ(result.value("stdout", "?"), c.out);
  EXPECT_EQ(result.value("stderr", "?"), c.err);
  EXPECT_NE(body.find("\"result\":\"\""), std::string::npos) << body;
  for (const char forbidden : {'<', '>', '&'}) {
    EXPECT_EQ(body.find(forbidden), std::string::npos) << "unescaped " << forbidden << " in " << body;
  }
}

// The lambda names each instance after its case, e.g.
// Outputs/ResultTextTest.ComesBackAsTheRulesSay/NulBytes. In that case out is built with an
// explicit length of 4, because a plain C string would end at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ResultTextTest,
    ::testing::Values(
        TextCase{"HtmlCharacters", "printf '<a href=\"x\">&amp;</a>'",
                 "<a href=\"x\">&amp;</a>", "",
                 R"("stdout":"\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
        TextCase{"HtmlCharactersOnStderr", "printf '1 < 2 & 3 > 2' >&2", "", "1 < 2 & 3 > 2",
                 R"("stderr":"1 \u003c 2 \u0026 3 \u003e 2")"},
        TextCase{"LineAndParagraphSeparators", "printf 'a\\342\\200\\250b\\342\\200\\251c'",
                 "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "", R"("stdout":"a\u2028b\u2029c")"},
        TextCase{"InvalidUtf8", "printf 'a\\377b\\300\\257c'",
                 "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd" "c", "", R"("stdout":"a)"},
        TextCase{"TruncatedSequenceAtTheEnd", "printf 'ok\\303'", "ok\xef\xbf\xbd", "",
                 R"("stdout":"ok)"},
        TextCase{"NulBytes", "printf 'a\\000b\\000'", std::string("a\0b\0", 4), "",
                 R"("stdout":"a\u0000b\u0000")"},
        TextCase{"QuotesAndBackslashes", "printf '\"q\" \\\\ end'", "\"q\" \\ end", "",
                 R"("stdout":"\"q\" \\ end")"},
        TextCase{"ControlCharacters", "printf 'x\\001\\ty\\r\\n'", "x\x01\ty\r\n", "",
                 R"(\u0001)"},
        TextCase{"ValidMultiByte", "printf 'Gr\\303\\274\\303\\237e \\342\\234\\223'",
                 "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93", "", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x9c\x93"}),
    [](const auto& info) { return std::string(info.param.name); });

class LargeOutputTest : public PluginTest {};

// 100 MiB of output: 1,638,400 lines of 63 characters and a line feed. The
// body must hold every line, each "<" escaped, in one piece.
TEST_F(LargeOutputTest, HundredMebibytesOfOutputComeBackWhole) {
  config_["logLevel"] = "INFO";  // Debug entries would copy the output into the log
  const char* line = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<";
  // The count only comes to 100 MiB with this length: 1,638,400 × 64 = 104,857,600 = 100 × 1024 ×
  // 1024.
  ASSERT_EQ(std::strlen(line), 63u);
  // yes repeats the quoted line without end, and head stops it after exactly 1,638,400 lines.
  const std::string script = std::string("yes '") + line + "' | head -n 1638400";
  RunSpec invocation;
  // The harness's own limit of 110000 ms bounds the whole run; the task's Timeout is passed
  // separately as "100".
  invocation.hard_timeout = std::chrono::milliseconds(110000);
  const Exchange x = SendWith(TaskRequest().Body(script).Timeout("100").Build(), invocation);
  ASSERT_TRUE(x.Answered());
  std::cout << "[ measure  ] 100 MiB output: plugin wall " << x.run.elapsed.count()
            << " ms, cpu (plugin and script) " << x.run.cpu_seconds << " s, peak RSS "
            << x.run.max_rss_kb / 1024 << " MiB, body " << x.response().body.size() << " bytes\n";
  // Wall time and peak memory are also stored as test properties in the test report.
  RecordProperty("wall_ms", static_cast<int>(x.run.elapsed.count()));
  RecordProperty("peak_rss_mib", static_cast<int>(x.run.max_rss_kb / 1024));

  const std::string& body = x.response().body;
  const std::string prefix =
      R"({"executionID":"exec-1","originID":"origin-1","status":"Success","stdout":")";
  const std::string escaped_line = std::string(line, 62) + "\\u003c\\n";
  ASSERT_EQ(body.compare(0, prefix.size(), prefix), 0) << body.substr(0, 200);
  size_t pos = prefix.size();
  // The lines must follow the prefix back to back at a fixed stride of 70 bytes; FAIL stops at the
  // first one that differs and reports its index.
  for (int i = 0; i < 1638400; ++i, pos += escaped_line.size()) {
    if (body.compare(pos, escaped_line.size(), escaped_line) != 0) {
      FAIL() << "line " << i << " differs: " << body.substr(pos, 100);
    }
  }
  // Everything after the last line must be exactly the closing fields: empty stderr and result,
  // and a timestamp made only of digits and the characters listed.
  static const std::regex kTail(
      R"re(","stderr":"","result":"","timestampUTC":"[0-9T:.Z-]+","errorCategory":"Execution_Completed",)re"
      R"re("executionContext":"System","executedBy":"System"\})re");
  const std::string tail = body.substr(pos);
  EXPECT_TRUE(std::regex_match(tail, kTail)) << tail.substr(0, 300);
  // No task folder may be left behind after the run.
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

}  // namespace
}  // namespace quillmere::e2e

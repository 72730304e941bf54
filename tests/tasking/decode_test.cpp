/*
 * Checks DecodeTask, which reads a task message from JSON into a ScriptPluginInputMessage and
 * returns it with an error that is null on success. Keys match without letter case, missing or
 * null members leave defaults, unknown members are skipped, and a repeated key overwrites earlier
 * values. Integers must be plain JSON integers within int32, waitTime must be an RFC 3339 text,
 * and the whole text must be exactly one JSON object; refusals name the dotted field path and the
 * expected type in a short message that starts with "json: ".
 */
#include "tasking/decode.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::tasking {
namespace {

TEST(DecodeTaskTest, FullTask) {
  const std::string text = R"({
    "executionID": "exec-1",
    "originID": "origin-7",
    "script": {
      "executor": "bash",
      "executorVersion": 5,
      "expectedExecutionTimeSec": -30,
      "body": "echo \"hi\" <&> \u00e9\n",
      "outputFormatType": "json",
      "sendIdenticalCounter": 2147483647,
      "suppressIdenticalCounter": -2147483648,
      "waitTime": "2026-03-09T10:00:35.25+02:00",
      "executionContext": "Current Logged In User"
    }
  })";
  auto [task, err] = DecodeTask(text);
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(task.ExecutionID, "exec-1");
  EXPECT_EQ(task.OriginID, "origin-7");
  EXPECT_EQ(task.Script.Executor, "bash");
  EXPECT_EQ(task.Script.ExecutorVersion, 5);
  EXPECT_EQ(task.Script.ExpectedExecutionTimeSec, -30);
  EXPECT_EQ(task.Script.Body, "echo \"hi\" <&> \xC3\xA9\n");
  EXPECT_EQ(task.Script.OutputFormatType, "json");
  EXPECT_EQ(task.Script.SendIdenticalCounter, 2147483647);
  EXPECT_EQ(task.Script.SuppressIdenticalCounter, -2147483648);
  // The offset is removed: 10:00:35.25 at +02:00 is 08:00:35.25 UTC, held as 1773043235 whole
  // seconds plus 250000000 nanoseconds.
  EXPECT_EQ(task.Script.WaitTime, (timeutil::Time{1773043235, 250000000}));
  EXPECT_EQ(task.Script.ExecutionContext, "Current Logged In User");
}

TEST(DecodeTaskTest, KeysMatchWithoutLetterCase) {
  auto [task, err] = DecodeTask(
      R"({"EXECUTIONID":"a","OriginId":"b","SCRIPT":{"Body":"x","EXECUTORVERSION":7,"waittime":"2026-03-09T08:00:35Z"}})");
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(task.ExecutionID, "a");
  EXPECT_EQ(task.OriginID, "b");
  EXPECT_EQ(task.Script.Body, "x");
  EXPECT_EQ(task.Script.ExecutorVersion, 7);
  // The Z time is the same instant as the +02:00 time above, so the seconds agree and the fraction
  // is zero.
  EXPECT_EQ(task.Script.WaitTime, (timeutil::Time{1773043235, 0}));
}

TEST(DecodeTaskTest, MissingNullUnknownAndRepeatedMembers) {
  struct row {
    const char* name;
    const char* text;
    const char* executionID;
    const char* body;
    int32_t version;
  };
  // The executionID nested under y must not be picked up, a later key spelling overwrites an
  // earlier one but a later null does not, the second script object overwrites only
  // executorVersion, -0 reads as 0, and a surrogate pair becomes one four-byte UTF-8 character.
  const row rows[] = {
      {"empty object", "{}", "", "", 0},
      {"white space around", " \t\r\n{}\n ", "", "", 0},
      {"nulls", R"({"executionID":null,"script":{"body":null,"executorVersion":null,"waitTime":null}})", "", "", 0},
      {"script null", R"({"script":null})", "", "", 0},
      {"unknown members of any type",
       R"({"x":[1,{"a":[true,null,"s",1.5]},[]],"y":{"executionID":"nested"},"z":1e9,"executionID":"e"})", "e", "",
       0},
      {"unknown member inside script", R"({"script":{"extra":{"body":"no"},"body":"yes"}})", "", "yes", 0},
      {"later spelling wins", R"({"executionID":"a","EXECUTIONID":"b"})", "b", "", 0},
      {"null keeps the earlier value", R"({"executionID":"a","ExecutionID":null})", "a", "", 0},
      {"repeated script objects merge", R"({"script":{"body":"b","executorVersion":1},"script":{"executorVersion":2}})",
       "", "b", 2},
      {"negative zero", R"({"script":{"executorVersion":-0}})", "", "", 0},
      {"unicode escapes", R"({"script":{"body":"\u003c\ud83d\ude00"}})", "", "<\xF0\x9F\x98\x80", 0},
  };
  for (const row& r : rows) {
    auto [task, err] = DecodeTask(r.text);
    ASSERT_EQ(err, nullptr) << r.name << ": " << err->Error();
    EXPECT_EQ(task.ExecutionID, r.executionID) << r.name;
    EXPECT_EQ(task.Script.Body, r.body) << r.name;
    EXPECT_EQ(task.Script.ExecutorVersion, r.version) << r.name;
    // No row gives waitTime a value, so it stays the zero time.
    EXPECT_TRUE(task.Script.WaitTime.IsZero()) << r.name;
  }
}

TEST(DecodeTaskTest, Refusals) {
  struct row {
    const char* text;
    const char* want;
  };
  // Integral values written as 1.0 or 1e3 are still refused, numbers are quoted as written, the
  // waitTime text must be a complete RFC 3339 time with a valid day, and a byte-order mark before
  // the object is refused.
  const row rows[] = {
      {R"({"script":{"executorVersion":"5"}})",
       "json: cannot decode string into field script.executorVersion of type int32"},
      {R"({"script":{"executorVersion":1.0}})",
       "json: cannot decode number 1.0 into field script.executorVersion of type int32"},
      {R"({"script":{"sendIdenticalCounter":1e3}})",
       "json: cannot decode number 1e3 into field script.sendIdenticalCounter of type int32"},
      {R"({"script":{"executorVersion":2147483648}})",
       "json: cannot decode number 2147483648 into field script.executorVersion of type int32"},
      {R"({"script":{"suppressIdenticalCounter":-2147483649}})",
       "json: cannot decode number -2147483649 into field script.suppressIdenticalCounter of type int32"},
      {R"({"script":{"expectedExecutionTimeSec":99999999999999999999}})",
       "json: cannot decode number 99999999999999999999 into field script.expectedExecutionTimeSec of type int32"},
      {R"({"script":{"executorVersion":true}})",
       "json: cannot decode bool true into field script.executorVersion of type int32"},
      {R"({"executionID":5})", "json: cannot decode number 5 into field executionID of type string"},
      {R"({"originID":false})", "json: cannot decode bool false into field originID of type string"},
      {R"({"script":{"body":["a"]}})", "json: cannot decode array into field script.body of type string"},
      {R"({"script":{"executor":{}}})", "json: cannot decode object into field script.executor of type string"},
      {R"({"script":"bash"})", "json: cannot decode string into field script of type object"},
      {R"({"script":[]})", "json: cannot decode array into field script of type object"},
      {R"({"script":{"waitTime":5}})", "json: cannot decode number 5 into field script.waitTime of type RFC 3339 time"},
      {R"({"script":{"waitTime":""}})", "json: field script.waitTime: invalid RFC 3339 time \"\""},
      {R"({"script":{"waitTime":"2026-03-09 08:00:35"}})",
       "json: field script.waitTime: invalid RFC 3339 time \"2026-03-09 08:00:35\""},
      {R"({"script":{"waitTime":"2026-02-30T08:00:35Z"}})",
       "json: field script.waitTime: invalid RFC 3339 time \"2026-02-30T08:00:35Z\": day out of range"},
      {"[]", "json: cannot decode array as the task message: a JSON object is required"},
      {"null", "json: cannot decode null as the task message: a JSON object is required"},
      {R"("task")", "json: cannot decode string as the task message: a JSON object is required"},
      {"42", "json: cannot decode number as the task message: a JSON object is required"},
      {"\xEF\xBB\xBF{}", "json: invalid byte-order mark before the task message: a JSON object is required"},
  };
  for (const row& r : rows) {
    auto [task, err] = DecodeTask(r.text);
    ASSERT_NE(err, nullptr) << r.text;
    EXPECT_EQ(err->Error(), r.want) << r.text;
    // No refused text sets a valid executionID, so the returned task's ExecutionID must be empty
    // in every row.
    EXPECT_EQ(task.ExecutionID, "") << r.text;
  }
}

TEST(DecodeTaskTest, SyntaxErrorsAreRefused) {
  // Unlike DecodeConfig, DecodeTask refuses text after the first value; trailing commas, single
  // quotes, comments, a raw line break in a string and a byte that is not UTF-8 are refused as
  // well.
  const char* texts[] = {
      "",
      "   ",
      "{",
      R"({"executionID":"a"} {})",
      R"({"executionID":"a"}x)",
      R"({"executionID":"a",})",
      R"({'executionID':'a'})",
      R"({"executionID":"a" /* note */})",
      "{\"body\":\"line\nbreak\"}",
      "{\"body\":\"\xFF\"}",
  };
  for (const char* text : texts) {
    auto [task, err] = DecodeTask(text);
    ASSERT_NE(err, nullptr) << text;
    EXPECT_EQ(err->Error().rfind("json: ", 0), 0u) << err->Error();
    EXPECT_EQ(err->Error().find("json.exception"), std::string::npos) << err->Error();
  }
}

TEST(DecodeTaskTest, ErrorTextsStayShort) {
  // Each text holds a 1 MiB run of one byte; the message must stay under 300 bytes, so the input
  // is never echoed whole.
  const std::string huge(1 << 20, 'a');
  const std::string texts[] = {
      R"({"script":{"body":")" + huge,                    // unterminated string
      R"({"script":{"waitTime":")" + huge + R"("}})",     // not a time
      R"({"script":{"executorVersion":1.)" + std::string(1 << 20, '1') + "}}",  // long number
  };
  for (const std::string& text : texts) {
    auto [task, err] = DecodeTask(text);
    ASSERT_NE(err, nullptr);
    // On failure only the first 300 bytes of the message are printed.
    EXPECT_LT(err->Error().size(), 300u) << err->Error().substr(0, 300);
  }
}

TEST(DecodeTaskTest, LargeBodyDecodesIntact) {
  std::string body(12 * 1024 * 1024, 'x');
  // A newline every 4096 bytes gives 12 MiB / 4096 = 3072 escapes for the decoder to turn back
  // into single bytes.
  for (size_t i = 0; i < body.size(); i += 4096) body[i] = '\n';
  std::string text = R"({"executionID":"e","script":{"body":")";
  // Each newline is written as the two-character escape \n, since a raw line break is refused
  // inside a JSON string.
  for (char c : body) {
    if (c == '\n') {
      text += "\\n";
    } else {
      text.push_back(c);
    }
  }
  text += R"(","executor":"bash"}})";
  const auto start = std::chrono::steady_clock::now();
  auto [task, err] = DecodeTask(text);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(task.Script.Body, body);
  EXPECT_EQ(task.Script.Executor, "bash");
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

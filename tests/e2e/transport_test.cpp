// The request spine through the binary: requests that cannot be parsed, the
// double answer, routing, header names, where the task text may travel, very
// long headers, and a closed standard output.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

// Splits on '\n' without keeping a final empty piece. "a\nb\n" gives "a" and "b" (pos 0 to 1, then
// 2 to 3, then pos 4 stops), "a\n\nb" keeps the empty middle line, and "" gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The detailed form of the parse failure: the code, then for each frame two
// tabs and a function name, a tab and file:line; then the parser's error text;
// a line break after each line.
void ExpectDetailedParseFailure(const std::string& body) {
  ASSERT_FALSE(body.empty());
  // Because Lines drops the empty piece after the last '\n', this separate check is what proves
  // the final line break.
  EXPECT_EQ(body.back(), '\n') << body;
  const std::vector<std::string> lines = Lines(body);
  // The minimum is four lines: the code, one frame's two lines, and the error text.
  ASSERT_GE(lines.size(), 4u) << body;
  EXPECT_EQ(lines[0], "ErrScriptingMsgListener");
  size_t i = 1;
  int frames = 0;
  // The condition i + 1 < size keeps the last line from being taken as the start of a frame. A
  // frame is a line starting with two tabs, then a line starting with exactly one tab and
  // containing ':' for file:line.
  while (i + 1 < lines.size() && lines[i].rfind("\t\t", 0) == 0) {
    EXPECT_GT(lines[i].size(), 2u) << "empty function name in frame " << frames;
    EXPECT_EQ(lines[i + 1].rfind("\t", 0), 0u) << lines[i + 1];
    EXPECT_NE(lines[i + 1].rfind("\t\t", 0), 0u) << lines[i + 1];
    EXPECT_NE(lines[i + 1].rfind(':'), std::string::npos) << lines[i + 1];
    ++frames;
    i += 2;
  }
  EXPECT_GE(frames, 1) << body;
  EXPECT_LE(frames, 32) << body;
  EXPECT_NE(lines[1].find("receiveRequest"), std::string::npos)
      << "the first frame is the receiving operation: " << lines[1];
  // After the frames exactly one line may remain, and it must be non-empty and not start with a
  // tab.
  ASSERT_EQ(i + 1, lines.size()) << "one line of the parser's error text after the frames:\n"
                                 << body;
  EXPECT_FALSE(lines[i].empty());
  EXPECT_NE(lines[i][0], '\t') << lines[i];
}

// A request that cannot be parsed is answered twice: the parse failure at
// once, the time-out answer when the request time-out expires.
void ExpectDoubleAnswer(const Exchange& x) {
  // The parse failure comes first and the time-out answer second. The log must hold exactly one
  // receive error and one COMMUNICATION_ERROR entry naming ErrScriptingMsgListener.
  ASSERT_TRUE(x.Answered(2));
  EXPECT_EQ(x.response(0).head, ErrorHead(500, "ErrScriptingMsgListener"));
  ExpectDetailedParseFailure(x.response(0).body);
  EXPECT_EQ(x.response(1).head + x.response(1).body,
            ErrorHead(500, "ErrRequestNotReceive") + "ErrRequestNotReceive");
  const ParsedLog log = x.Log();
  EXPECT_EQ(FindEntries(log, "ErrorReceiveRequest err : ").size(), 1u) << x.run.Describe();
  EXPECT_EQ(FindEntries(log, "COMMUNICATION_ERROR failed to execute a script, status: 500, error: "
                             "ErrScriptingMsgListener")
                .size(),
            1u)
      << x.run.Describe();
}

class TransportTest : public PluginTest {
 protected:
  // A one-second request time-out keeps the time-out answer within the 900 to 4500 ms window
  // checked below. Tests needing longer set config_ again inside their body, after this has run.
  void SetUp() override { config_["requestTimeout"] = "1s"; }
};

// With no bytes and the stream held open, the only answer is the time-out one. At least 900 ms
// shows it waited for the one-second time-out, and 4500 ms leaves room for start-up.
TEST_F(TransportTest, NoRequestOnAnOpenStreamGetsOneTimeOutAnswer) {
  const Exchange x = Send("", Stdin::kKeepOpen);
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.run.out, ErrorHead(500, "ErrRequestNotReceive") + "ErrRequestNotReceive");
  EXPECT_GE(x.run.elapsed.count(), 900) << x.run.Describe();
  EXPECT_LE(x.run.elapsed.count(), 4500) << x.run.Describe();
}

// Closing at once still gets the time-out answer after the parse failure, so the run cannot end
// before about one second.
TEST_F(TransportTest, StreamClosedAtOnceGetsTheParseFailureThenTheTimeOutAnswer) {
  const Exchange x = Send("", Stdin::kCloseAtOnce);
  ExpectDoubleAnswer(x);
  EXPECT_GE(x.run.elapsed.count(), 900) << x.run.Describe();
  EXPECT_LE(x.run.elapsed.count(), 4500) << x.run.Describe();
}

struct BadInputCase {
  const char* name;
  std::string bytes;
};

// Makes 4096 bytes. Since 37 is odd, b * 37 mod 256 takes every byte value once as b runs over
// 0..255, so each round holds all 256 values, shifted by round * 11.
std::string BinaryGarbage() {
  std::string bytes;
  for (int round = 0; round < 16; ++round) {
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>((b * 37 + round * 11) & 0xff);
  }
  return bytes;
}

class BadInputTest : public TransportTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadInputTest, IsAnsweredTwiceAndRunsNothing) {
  const Exchange x = Send(GetParam().bytes);
  ExpectDoubleAnswer(x);
  EXPECT_LE(x.run.elapsed.count(), 4500) << x.run.Describe();
  EXPECT_FALSE(scratch_.Exists("ran"));
  EXPECT_FALSE(scratch_.Exists("tmp"));
}

// A valid task that would create "ran". In SecondHostHeader and TruncatedHeaderBlock a real task
// is present, so only the framing fault can stop it from running.
const std::string kValidTaskText = TaskRequest().Body("touch ../ran").Text();

INSTANTIATE_TEST_SUITE_P(
    Requests, BadInputTest,
    ::testing::Values(
        BadInputCase{"EmptyStream", ""},
        BadInputCase{"MalformedRequestLine", "GARBAGE\r\n\r\n"},
        BadInputCase{"RequestLineWithoutVersion", "POST /scripting/command\r\n\r\n"},
        BadInputCase{"HeaderWithoutColon",
                     "POST /scripting/command HTTP/1.1\r\nHost: localhost\r\nNoColonHere\r\n\r\n"},
        BadInputCase{"SecondHostHeader",
                     "POST /scripting/command HTTP/1.1\r\nHost: a\r\nHost: b\r\n"
                     "Velvane-Plugin-Task-Input: " + kValidTaskText + "\r\nX-Request-Id: req-1\r\n\r\n"},
        BadInputCase{"InvalidContentLength",
                     "POST /scripting/command HTTP/1.1\r\nHost: a\r\nContent-Length: abc\r\n\r\n"},
        BadInputCase{"TruncatedBody",
                     "POST /scripting/command HTTP/1.1\r\nHost: a\r\nContent-Length: 100\r\n\r\n"
                     "0123456789"},
        BadInputCase{"TruncatedHeaderBlock",
                     "POST /scripting/command HTTP/1.1\r\nHost: a\r\nVelvane-Plugin-Task-Input: " +
                         kValidTaskText + "\r\n"},
        BadInputCase{"BadChunkedBody",
                     "POST /scripting/command HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                     "\r\nzz\r\nnot a chunk\r\n"},
        BadInputCase{"BinaryGarbage", BinaryGarbage()}),
    [](const auto& info) { return std::string(info.param.name); });

// Paths other than the configured one: 404, the handler is not called, and
// the answer does not wait for the request time-out.
class UnknownPathTest : public PluginTest, public ::testing::WithParamInterface<const char*> {};

// A 10-second time-out makes the under-5000 ms check show that the 404 is sent without waiting for
// it. The log must hold exactly one routing error and one VALIDATION_ERROR entry at ERROR level.
TEST_P(UnknownPathTest, IsAnsweredWithNotFound) {
  config_["requestTimeout"] = "10s";
  const Exchange x = Send(TaskRequest().Body("touch ../ran").Target(GetParam()).Build());
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.run.out, ErrorHead(404, "ErrInvalidPluginPath") + "ErrInvalidPluginPath");
  EXPECT_LT(x.run.elapsed.count(), 5000) << x.run.Describe();
  EXPECT_FALSE(scratch_.Exists("ran"));
  EXPECT_FALSE(scratch_.Exists("tmp"));
  const ParsedLog log = x.Log();
  EXPECT_EQ(FindEntries(log, "ErrorexecuteRequest err : ErrInvalidPluginPath for request : ").size(),
            1u)
      << x.run.Describe();
  const auto sent = FindEntries(
      log, "VALIDATION_ERROR failed to execute a script, status: 404, error: ErrInvalidPluginPath");
  ASSERT_EQ(sent.size(), 1u) << x.run.Describe();
  EXPECT_EQ(sent[0].level, "ERROR ");
}

// The names are built from the index because these paths contain characters that gtest does not
// allow in test names.
INSTANTIATE_TEST_SUITE_P(Paths, UnknownPathTest,
                         ::testing::Values("/other", "/scripting/command/", "/Scripting/command",
                                           "//scripting/command", "/scripting/data",
                                           "/scripting/command/extra"),
                         [](const auto& info) { return "Path" + std::to_string(info.index); });

// Request forms that reach the command route.
struct RoutedCase {
  const char* name;
  std::string request;
};

std::string WithVersion10() {
  std::string r = TaskRequest().Build();
  // The 11 is the length of " HTTP/1.1\r\n": a space, eight characters of version, then CR and LF.
  r.replace(r.find(" HTTP/1.1\r\n"), 11, " HTTP/1.0\r\n");
  return r;
}

std::string LowerCaseNames() {
  return RawRequest("/scripting/command", {{"host", "localhost"},
                                           {"velvane-plugin-task-input", TaskRequest().Text()},
                                           {"x-request-id", "req-1"}});
}

// No task header is sent, so the task text comes only from the body. The suffix checks that a
// trailing line feed does not spoil decoding.
std::string TaskInBody(const std::string& suffix) {
  return RawRequest("/scripting/command", {{"Host", "localhost"}, {"X-Request-Id", "req-1"}},
                    TaskRequest().Text() + suffix);
}

std::string TaskInChunkedBody() {
  const std::string text = TaskRequest().Text();
  const size_t half = text.size() / 2;
  // Each chunk is its size in hex, CRLF, the data, then CRLF. For example, 150 bytes give
  // "96\r\n", and the closing "0\r\n\r\n" ends the body.
  auto chunk = [](const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  return "POST /scripting/command HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: req-1\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
         chunk(text.substr(0, half)) + chunk(text.substr(half)) + "0\r\n\r\n";
}

class RoutedTest : public PluginTest, public ::testing::WithParamInterface<RoutedCase> {};

// Each routed form must give the success head and the default task's "hi\n" output.
TEST_P(RoutedTest, RunsTheTask) {
  const Exchange x = Send(GetParam().request);
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.response().head, kSuccessHead);
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stdout", "?"), "hi\n");
}

// The cases include bytes left after a request that has no Content-Length, and a second
// X-Request-Id header added by ExtraHeader. Both must still run the task.
INSTANTIATE_TEST_SUITE_P(
    Requests, RoutedTest,
    ::testing::Values(
        RoutedCase{"PathWithQuery", TaskRequest().Target("/scripting/command?a=1&b=2").Build()},
        RoutedCase{"AbsoluteUrl", TaskRequest().Target("http://localhost/scripting/command").Build()},
        RoutedCase{"Http10", WithVersion10()},
        RoutedCase{"LowerCaseHeaderNames", LowerCaseNames()},
        RoutedCase{"TaskInBody", TaskInBody("")},
        RoutedCase{"TaskInBodyWithLineFeed", TaskInBody("\n")},
        RoutedCase{"TaskInChunkedBody", TaskInChunkedBody()},
        RoutedCase{"BytesAfterRequestWithoutLength", TaskRequest().Build() + "trailing bytes"},
        RoutedCase{"RepeatedRequestId",
                   TaskRequest().ExtraHeader("X-Request-Id", "req-2").Build()}),
    [](const auto& info) { return std::string(info.param.name); });

// Header names in odd case are still matched. The answer echoes the id under "X-Request-Id", and a
// one-second execution time-out cuts "sleep 8" short with the stderr text checked below.
TEST_F(TransportTest, LowerCaseTimeoutHeaderIsFoundUnderItsCanonicalName) {
  const Exchange x = Send(RawRequest("/scripting/command",
                                     {{"host", "localhost"},
                                      {"VELVANE-PLUGIN-TASK-INPUT", TaskRequest().Body("sleep 8").Text()},
                                      {"x-REQUEST-id", "req-7"},
                                      {"plugin-execution-timeout", "1"}}));
  ASSERT_TRUE(x.Answered(1));
  EXPECT_NE(x.response().head.find("\r\nX-Request-Id: req-7\r\n"), std::string::npos)
      << x.response().head;
  EXPECT_EQ(x.Result().value("stderr", "?"),
            "context deadline exceeded. Task execution ran out of time 1s");
}

// An empty task header gives "taskInput is blank" even though a runnable task is in the body, and
// nothing runs.
TEST_F(TransportTest, EmptyTaskHeaderIsBlankEvenWithATaskInTheBody) {
  const Exchange x = Send(RawRequest("/scripting/command",
                                     {{"Host", "localhost"}, {"Velvane-Plugin-Task-Input", ""}},
                                     TaskRequest().Body("touch ../ran").Text()));
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.run.out, ErrorHead(500, "taskInput is blank") + "taskInput is blank");
  EXPECT_FALSE(scratch_.Exists("ran"));
}

TEST_F(TransportTest, TenMegabyteTaskHeaderIsServed) {
  std::string body = "echo ok\n#";
  // The 7.6 million 'x' sit after '#', so bash treats them as a comment. Base64 grows them by four
  // thirds to about 10.13 million bytes, which is what carries the request past 10,000,000.
  body.append(7'600'000, 'x');
  body += "\n";
  const std::string request = TaskRequest().Body(body).Build();
  ASSERT_GT(request.size(), 10'000'000u);
  const Exchange x = Send(request);
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.response().head, kSuccessHead);
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stdout", "?"), "ok\n");
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

// Although the time-out is 20 seconds and input stays open after the request, the answer must come
// within 5 seconds.
TEST_F(TransportTest, RequestOnAStreamLeftOpenIsAnsweredWithoutWaitingForItsEnd) {
  config_["requestTimeout"] = "20s";
  const Exchange x = Send(TaskRequest().Build(), Stdin::kWriteKeepOpen);
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.response().head, kSuccessHead);
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
  EXPECT_LT(x.run.elapsed.count(), 5000) << x.run.Describe();
}

// A closed standard output: the failed write is logged, the process ends by
// itself with status 0 (not by SIGPIPE).
struct ClosedStdoutCase {
  const char* name;
  std::string input;
  Stdin mode;
};

class ClosedStdoutTest : public TransportTest,
                         public ::testing::WithParamInterface<ClosedStdoutCase> {};

TEST_P(ClosedStdoutTest, LogsTheWriteFailureAndEndsWithStatusZero) {
  RunSpec invocation;
  invocation.stdin_mode = GetParam().mode;
  invocation.stdout_closed = true;
  // Standard output is closed before the run. The process must end on its own, not be killed by
  // the harness or a signal, exit with 0, and log the failed send exactly once at ERROR level.
  const Exchange x = SendWith(GetParam().input, invocation);
  ASSERT_FALSE(x.run.killed_by_harness) << x.run.Describe();
  EXPECT_EQ(x.run.term_signal, 0) << x.run.Describe();
  EXPECT_TRUE(x.run.exited && x.run.exit_code == 0) << x.run.Describe();
  const auto failed = FindEntries(x.Log(), "COMMUNICATION_ERROR failed to send responce, error: ");
  ASSERT_EQ(failed.size(), 1u) << x.run.Describe();
  EXPECT_EQ(failed[0].level, "ERROR ");
}

// The three cases cover each kind of answer: a task result, a 404, and the time-out answer for an
// empty stream held open.
INSTANTIATE_TEST_SUITE_P(
    Answers, ClosedStdoutTest,
    ::testing::Values(
        ClosedStdoutCase{"Result", TaskRequest().Build(), Stdin::kWriteThenClose},
        ClosedStdoutCase{"NotFound", TaskRequest().Target("/other").Build(), Stdin::kWriteThenClose},
        ClosedStdoutCase{"TimeOut", "", Stdin::kKeepOpen}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::e2e

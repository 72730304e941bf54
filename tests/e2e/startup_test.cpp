// Start-up through the binary: the Version command, the parser's own options,
// how the configuration path is found, every start-up failure, the request
// time-out, and the text log lines with their level filter.
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

using std::chrono::milliseconds;

// Plain fixture for the tests that take no parameters.
class StartupTest : public PluginTest {};

// Version needs no configuration, so none is written; standard input is closed at once.
TEST_F(StartupTest, VersionPrintsTheVersionRecordAndReadsNoConfiguration) {
  write_config_ = false;
  RunSpec invocation;
  invocation.args = {"Version"};
  invocation.stdin_mode = Stdin::kCloseAtOnce;
  const Exchange x = Run(invocation);

  ASSERT_TRUE(x.run.exited && x.run.exit_code == 0) << x.run.Describe();
  // All of standard output must be this one record: fixed names and versions, a build_sha of
  // lowercase hex digits that may be empty, and running_since captured as group 1.
  static const std::regex kVersion(
      R"re(\{"name":"quillmere","file_version":"1\.0\.1166\.0","product_version":"1\.0\.1166",)re"
      R"re("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"[0-9a-f]*",)re"
      R"re("compiled_on":"2026-03-09T08:00:35Z","running_since":"([^"]+)"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(x.run.out, m, kVersion)) << x.run.Describe();
  // running_since must parse as RFC 3339 and lie within a second of the span in which the harness
  // started and ended the process, so it reflects this run.
  const auto since = ParseRfc3339(m[1]);
  ASSERT_TRUE(since.has_value()) << "running_since: " << m[1];
  EXPECT_GE(*since, x.started - std::chrono::seconds(1)) << m[1];
  EXPECT_LE(*since, x.ended + std::chrono::seconds(1)) << m[1];
  // Nothing at all may be written to standard error.
  EXPECT_EQ(x.run.err, "");
}

// One parser option, and texts that must each appear somewhere in standard output.
struct ParserOptionCase {
  const char* name;
  const char* option;
  std::vector<std::string> expected_in_stdout;
};

class ParserOptionTest : public PluginTest, public ::testing::WithParamInterface<ParserOptionCase> {};

// Each option must print, exit with 0 and serve no request.
TEST_P(ParserOptionTest, PrintsAndEndsWithStatusZero) {
  const ParserOptionCase& c = GetParam();
  RunSpec invocation;
  invocation.args = {c.option};
  invocation.stdin_mode = Stdin::kCloseAtOnce;
  const Exchange x = Run(invocation);
  ASSERT_TRUE(x.run.exited && x.run.exit_code == 0) << x.run.Describe();
  for (const auto& text : c.expected_in_stdout) {
    EXPECT_NE(x.run.out.find(text), std::string::npos) << "missing \"" << text << "\"\n"
                                                       << x.run.Describe();
  }
  // rfind with position 0 only tests whether the output begins with "HTTP/", the start of an
  // answer.
  EXPECT_EQ(x.run.out.rfind("HTTP/", 0), std::string::npos) << "no request may be served";
}

INSTANTIATE_TEST_SUITE_P(
    Options, ParserOptionTest,
    ::testing::Values(
        ParserOptionCase{"Help", "--help", {"quillmere", "Version", "Binary Version Information"}},
        ParserOptionCase{"ShortHelp", "-h", {"quillmere", "Version", "Binary Version Information"}},
        ParserOptionCase{"VersionOption", "--version", {"1.0.1166"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every way the configuration cannot be read: the message on standard output,
// the two Error lines, exit status 0, and no request served.
struct ConfigFailureCase {
  const char* name;
  std::optional<std::string> file;  // content of "<agent>/cfg.json"; nullopt: no file
  std::vector<std::string> args;
  const char* logged_path;  // the path in "Reading configuration from JSON (%s) failed"
  // A valid file under the default name, which must not be used instead.
  bool default_file_present;
};

class ConfigFailureTest : public PluginTest,
                          public ::testing::WithParamInterface<ConfigFailureCase> {};

// The named file is written only when the case gives content. The default configuration is written
// only when the case marks it present, so in those cases the error must come even with a readable
// default file beside it.
TEST_P(ConfigFailureTest, ReportsTheErrorAndEndsWithStatusZero) {
  const ConfigFailureCase& c = GetParam();
  if (c.file) scratch_.WriteFile("agent/cfg.json", *c.file);
  write_config_ = c.default_file_present;
  RunSpec invocation;
  invocation.args = c.args;
  invocation.stdin_mode = Stdin::kCloseAtOnce;
  const Exchange x = Run(invocation);

  ASSERT_TRUE(x.run.exited && x.run.exit_code == 0) << x.run.Describe();
  const std::string prefix = "Error while reading config: ";
  // The error must be the very start of standard output.
  ASSERT_EQ(x.run.out.rfind(prefix, 0), 0u) << x.run.Describe();
  const std::string error = x.run.out.substr(prefix.size());
  EXPECT_FALSE(error.empty()) << "the error's text is missing";
  // Checked only for a non-empty text, so an empty error fails once, not twice.
  EXPECT_TRUE(error.empty() || error.back() != '\n') << "no line break follows the message";
  // The six-wide "ERROR " plus the space after the level make "ERROR  ". The error's text opens
  // the message and the context follows, e.g. "ERROR  <error> Reading configuration from JSON
  // (cfg.json) failed".
  const std::string read_failed = "ERROR  " + error + " Reading configuration from JSON (" +
                                  c.logged_path + ") failed\n";
  EXPECT_NE(x.run.err.find(read_failed), std::string::npos) << "missing: " << read_failed << "\n"
                                                           << x.run.Describe();
  // A second Error line with the same error text must also be present.
  const std::string unable = "ERROR  " + error + " Unable to process Request\n";
  EXPECT_NE(x.run.err.find(unable), std::string::npos) << "missing: " << unable << "\n"
                                                      << x.run.Describe();
}

// Without arguments the default name is logged. An empty path among five arguments is logged as
// empty, whereas a lone empty argument uses the default name (see ConfigFoundTest). A value of the
// wrong type fails the read: a number for requestTimeout, text for a boolean, or text for
// pluginPath.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigFailureTest,
    ::testing::Values(
        ConfigFailureCase{"MissingDefaultFile", std::nullopt, {}, "scripting_agent_plugin_cfg.json",
                          false},
        ConfigFailureCase{"MissingNamedFile", std::nullopt, {"cfg.json"}, "cfg.json", true},
        ConfigFailureCase{"EmptyFile", "", {"cfg.json"}, "cfg.json", true},
        ConfigFailureCase{"NotJson", "pluginPath = /scripting/command", {"cfg.json"}, "cfg.json",
                          true},
        ConfigFailureCase{"TimeoutAsNumber", R"({"requestTimeout": 5})", {"cfg.json"}, "cfg.json",
                          true},
        ConfigFailureCase{"BooleanAsText", R"({"validateScriptBody": "yes"})", {"cfg.json"},
                          "cfg.json", true},
        ConfigFailureCase{"PathAsText", R"({"pluginPath": "/scripting/command"})", {"cfg.json"},
                          "cfg.json", true},
        ConfigFailureCase{"SixArgumentsWithEmptyPath", std::nullopt, {"", "log", "a", "b", "c"}, "",
                          true}),
    [](const auto& info) { return std::string(info.param.name); });

// Options the parser does not know (a configuration path starting with "-"
// is one) are refused before any configuration is read.
class UnknownOptionTest : public PluginTest, public ::testing::WithParamInterface<const char*> {};

// An unknown option must end with status 0 and a usage message on standard output and serve
// nothing. It must never reach the configuration read, yet an Error line still says the request
// was not processed.
TEST_P(UnknownOptionTest, IsRefusedWithStatusZero) {
  RunSpec invocation;
  invocation.args = {GetParam()};
  invocation.stdin_mode = Stdin::kCloseAtOnce;
  const Exchange x = Run(invocation);
  ASSERT_TRUE(x.run.exited && x.run.exit_code == 0) << x.run.Describe();
  EXPECT_FALSE(x.run.out.empty()) << "the parser's usage error belongs on standard output";
  EXPECT_EQ(x.run.out.rfind("HTTP/", 0), std::string::npos) << x.run.Describe();
  EXPECT_EQ(x.run.out.find("Error while reading config"), std::string::npos) << x.run.Describe();
  EXPECT_NE(x.run.err.find(" Unable to process Request\n"), std::string::npos) << x.run.Describe();
}

// The parameters are plain strings, so names come from the index: 0 is "--bogus", 1 is
// "-cfg.json".
INSTANTIATE_TEST_SUITE_P(Options, UnknownOptionTest,
                         ::testing::Values("--bogus", "-cfg.json"),
                         [](const auto& info) { return info.index == 0 ? "LongOption" : "DashPath"; });

// Ways in which the configuration is found and read successfully: a task is
// then served from it.
struct ConfigFoundCase {
  const char* name;
  const char* file;  // where the configuration is written, relative to the agent folder
  std::vector<std::string> args;
  std::string content;  // empty: the default configuration
};

class ConfigFoundTest : public PluginTest, public ::testing::WithParamInterface<ConfigFoundCase> {};

// Only the file written here exists, since the fixture's own configuration is switched off; the
// etc folder is made for the cases whose path points into it.
TEST_P(ConfigFoundTest, ServesTheTask) {
  const ConfigFoundCase& c = GetParam();
  write_config_ = false;
  scratch_.MakeDir("agent/etc");
  // An empty content stands for the fixture's default configuration, serialised with dump.
  scratch_.WriteFile(std::string("agent/") + c.file,
                     c.content.empty() ? DefaultConfig().dump() : c.content);
  RunSpec invocation;
  invocation.args = c.args;
  invocation.input = TaskRequest().Build();
  const Exchange x = Run(invocation);
  ASSERT_TRUE(x.Answered());
  // A successful task printing "hi\n" shows the file was found, read and used.
  EXPECT_EQ(x.response().head, kSuccessHead);
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
}

// The usual settings under keys in other letter case, plus an unknown key with an array value; the
// case expects the file to be read and a task served.
const char kOtherCaseKeys[] =
    R"({"PLUGINPATH":{"Command":"/scripting/command"},"AgentPath":{"DATA":"/scripting/data"},)"
    R"("ScriptTimeout":"10s","RequestTimeout":"2s","LOGLEVEL":"info","unknownKey":[1,2,3]})";
// A complete first object, then a second object that would change pluginPath, then a stray "!";
// the case expects the first value to be used and the rest not to fail the read.
const char kTwoObjects[] =
    R"({"pluginPath":{"command":"/scripting/command"},"agentPath":{"data":"/scripting/data"},)"
    R"("scriptTimeout":"10s","requestTimeout":"2s"} {"pluginPath":{"command":"/elsewhere"}} !)";

// EmptyFirstArgument contrasts with SixArgumentsWithEmptyPath above: a lone empty argument falls
// back to the default name. LogPathHasNoEffect shows that a second argument naming a missing
// folder does not stop the task.
INSTANTIATE_TEST_SUITE_P(
    Paths, ConfigFoundTest,
    ::testing::Values(
        ConfigFoundCase{"NoArguments", "scripting_agent_plugin_cfg.json", {}, ""},
        ConfigFoundCase{"EmptyFirstArgument", "scripting_agent_plugin_cfg.json", {""}, ""},
        ConfigFoundCase{"PathAndEmptyLogPath", "etc/my.json", {"etc/my.json", ""}, ""},
        ConfigFoundCase{"LogPathHasNoEffect", "etc/my.json",
                        {"etc/my.json", "/nonexistent/folder/plugin.log"}, ""},
        ConfigFoundCase{"SixArgumentsUseTheFirst", "etc/my.json",
                        {"etc/my.json", "log", "a", "b", "c"}, ""},
        ConfigFoundCase{"KeysInOtherCaseAndUnknownKeys", "etc/my.json", {"etc/my.json"},
                        kOtherCaseKeys},
        ConfigFoundCase{"OnlyTheFirstJsonValue", "etc/my.json", {"etc/my.json"}, kTwoObjects}),
    [](const auto& info) { return std::string(info.param.name); });

// Without pluginPath the task must be refused with 404 and ErrInvalidPluginPath. The script
// touches ../ran, so finding no "ran" in the scratch area shows the script did not run.
TEST_F(StartupTest, ConfigurationWithoutPluginPathRoutesNothing) {
  config_.erase("pluginPath");
  const Exchange x = Send(TaskRequest().Body("touch ../ran").Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.run.out, ErrorHead(404, "ErrInvalidPluginPath") + "ErrInvalidPluginPath");
  EXPECT_FALSE(scratch_.Exists("ran"));
}

// Nothing arrives on an open standard input: one time-out answer after the
// configured request time-out (5 seconds when it is unusable).
struct RequestTimeoutCase {
  const char* name;
  std::optional<std::string> value;  // nullopt: key absent
  // min_ms and max_ms bound the elapsed wall time of the run, in milliseconds.
  long min_ms;
  long max_ms;
  const char* parse_failure;  // expected Error message fragment, or nullptr
};

class RequestTimeoutTest : public PluginTest,
                           public ::testing::WithParamInterface<RequestTimeoutCase> {};

TEST_P(RequestTimeoutTest, AnswersOnceWhenItExpires) {
  const RequestTimeoutCase& c = GetParam();
  if (c.value) {
    config_["requestTimeout"] = *c.value;
  } else {
    config_.erase("requestTimeout");
  }
  // Nothing is sent and standard input stays open, so only the request time-out can end the wait.
  const Exchange x = Send("", Stdin::kKeepOpen);
  ASSERT_TRUE(x.Answered());
  // Standard output must hold exactly the 500 ErrRequestNotReceive answer, head and body, and
  // nothing more.
  EXPECT_EQ(x.run.out, ErrorHead(500, "ErrRequestNotReceive") + "ErrRequestNotReceive");
  EXPECT_GE(x.run.elapsed.count(), c.min_ms) << x.run.Describe();
  EXPECT_LE(x.run.elapsed.count(), c.max_ms) << x.run.Describe();
  const ParsedLog log = x.Log();
  // The answer must be logged exactly once, at Error level, which rules out a second answer after
  // the time-out.
  const auto answered = FindEntries(
      log, "COMMUNICATION_ERROR failed to execute a script, status: 500, error: ErrRequestNotReceive");
  ASSERT_EQ(answered.size(), 1u) << x.run.Describe();
  EXPECT_EQ(answered[0].level, "ERROR ");
  if (c.parse_failure != nullptr) {
    const auto parse = FindEntries(log, c.parse_failure);
    ASSERT_EQ(parse.size(), 1u) << "missing: " << c.parse_failure << "\n" << x.run.Describe();
    EXPECT_EQ(parse[0].level, "ERROR ");
    // The parse failure must be logged with "COMMUNICATION_ERROR " directly before the fragment.
    EXPECT_EQ(parse[0].message.rfind(std::string("COMMUNICATION_ERROR ") + c.parse_failure, 0), 0u)
        << parse[0].message;
  }
}

// Zero and negative values must answer within 2.5 s. An absent key or a number without a unit
// fails to parse, is logged with the text read (empty when absent), and falls back to 5 s, hence
// 4900 to 9000 ms.
INSTANTIATE_TEST_SUITE_P(
    Values, RequestTimeoutTest,
    ::testing::Values(
        RequestTimeoutCase{"OneSecond", "1s", 900, 4500, nullptr},
        RequestTimeoutCase{"Fraction", "1.5s", 1400, 5000, nullptr},
        RequestTimeoutCase{"Zero", "0", 0, 2500, nullptr},
        RequestTimeoutCase{"Negative", "-3s", 0, 2500, nullptr},
        RequestTimeoutCase{"Absent", std::nullopt, 4900, 9000, "failed to parse timeout: , error: "},
        RequestTimeoutCase{"NoUnit", "3", 4900, 9000, "failed to parse timeout: 3, error: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The configured level filters the lines of one task that logs at Debug,
// Info and Error ("exit 3" gives the Error entry "ErrorOccured").
struct LevelCase {
  const char* name;
  std::optional<std::string> level;  // nullopt: "logLevel" absent
  // Level texts as they appear in the header, six characters wide.
  std::set<std::string> levels_written;
};

class LogLevelTest : public PluginTest, public ::testing::WithParamInterface<LevelCase> {};

// Every case runs the same task and changes only the level; the set of distinct header levels
// written must equal levels_written exactly.
TEST_P(LogLevelTest, WritesOnlyLinesUpToTheLevel) {
  const LevelCase& c = GetParam();
  if (c.level) {
    config_["logLevel"] = *c.level;
  } else {
    config_.erase("logLevel");
  }
  const Exchange x = Send(TaskRequest().Body("echo hi; exit 3").Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
  const ParsedLog log = x.Log();
  // Every line of standard error must begin with a header; a stray line would be output before the
  // first entry.
  EXPECT_TRUE(log.stray.empty()) << x.run.Describe();
  std::set<std::string> seen;
  for (const auto& e : log.entries) seen.insert(e.level);
  EXPECT_EQ(seen, c.levels_written) << x.run.Describe();
}

// The task logs nothing at Trace or Warn, so Trace gives the same set as Debug, and Warn the same
// as Error. Level names match in any letter case, and an unrecognised name acts like an absent
// key, which gives Info. Fatal and Off both write nothing.
INSTANTIATE_TEST_SUITE_P(
    Levels, LogLevelTest,
    ::testing::Values(LevelCase{"Trace", "TRACE", {"DEBUG ", "INFO  ", "ERROR "}},
                      LevelCase{"Debug", "DEBUG", {"DEBUG ", "INFO  ", "ERROR "}},
                      LevelCase{"DebugLowerCase", "debug", {"DEBUG ", "INFO  ", "ERROR "}},
                      LevelCase{"Info", "INFO", {"INFO  ", "ERROR "}},
                      LevelCase{"Absent", std::nullopt, {"INFO  ", "ERROR "}},
                      LevelCase{"Unrecognised", "verbose", {"INFO  ", "ERROR "}},
                      LevelCase{"Warn", "WARN", {"ERROR "}},
                      LevelCase{"Error", "ERROR", {"ERROR "}},
                      LevelCase{"Fatal", "FATAL", {}},
                      LevelCase{"Off", "OFF", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry of one task must carry a UTC time within a second of the run, this machine's host
// name, the service name and a two-element caller path. Two known messages are then traced back to
// their source line through that caller.
TEST_F(StartupTest, LogLinesFollowTheTextLayout) {
  const Exchange x = Send(TaskRequest().RequestId("req-42").Build());
  ASSERT_TRUE(x.Answered());
  const ParsedLog log = x.Log();
  EXPECT_TRUE(log.stray.empty()) << x.run.Describe();
  EXPECT_TRUE(log.ends_with_line_feed) << x.run.Describe();
  ASSERT_FALSE(log.entries.empty()) << x.run.Describe();
  const std::string host = HostName();
  // regex_match needs the whole text to match, so the caller path must hold exactly one slash with
  // text on both sides.
  static const std::regex kCaller(R"([^/]+/[^/]+)");
  for (const auto& e : log.entries) {
    SCOPED_TRACE(e.message);
    const auto t = ParseLogTime(e.time);
    ASSERT_TRUE(t.has_value()) << e.time;
    EXPECT_GE(*t, x.started - std::chrono::seconds(1)) << e.time << " is not UTC now";
    EXPECT_LE(*t, x.ended + std::chrono::seconds(1)) << e.time << " is not UTC now";
    EXPECT_EQ(e.host, host);
    EXPECT_EQ(e.service, "SCRIPTING-PLUGIN");
    EXPECT_TRUE(std::regex_match(e.caller_file, kCaller)) << e.caller_file;
  }

  // A message found by exact equality, its level, its transaction ID, and a text that must sit
  // within three lines of where it is logged.
  struct Expected {
    const char* message;
    const char* level;
    const char* transaction_id;
    const char* source_fragment;
  };
  // The Debug entry carries an empty transaction ID, while the Info entry carries the request's
  // "req-42". The messages are copied exactly as logged, including spelling and the double space
  // before origin-1.
  const Expected expected[] = {
      {"Handler: Request to execute a script recieved", "DEBUG ", "",
       "Request to execute a script recieved"},
      {"Handler: Request to execute a script received with TransactionID: req-42 and "
       "executionId : exec-1 and originId:  origin-1 ",
       "INFO  ", "req-42", "Request to execute a script received with TransactionID"},
  };
  for (const auto& want : expected) {
    SCOPED_TRACE(want.message);
    std::vector<LogEntry> found;
    for (const auto& e : log.entries) {
      if (e.message == want.message) found.push_back(e);
    }
    // Each message must be logged exactly once.
    ASSERT_EQ(found.size(), 1u) << x.run.Describe();
    EXPECT_EQ(found[0].level, want.level);
    EXPECT_EQ(found[0].transaction_id, want.transaction_id);
    std::string where;
    // where receives the file found, or the reason none was, and appears in the failure message.
    EXPECT_TRUE(SourceNear(found[0].caller_file, found[0].caller_line, want.source_fragment, &where))
        << found[0].caller_file << ":" << found[0].caller_line << " (" << where
        << ") is not where this line is logged";
  }
}

}  // namespace
}  // namespace quillmere::e2e

// Script tasks in the System context through the binary: the result of a
// run, staging on disk, the time budget, the wait time, the syntax check and
// background processes.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

class SystemRunTest : public PluginTest {};

// A default TaskRequest runs "echo hi" for executionID exec-1 and originID origin-1, as the
// expectations below show.
TEST_F(SystemRunTest, EchoHiIsAnsweredWithTheFullResult) {
  const Exchange x = Send(TaskRequest().Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().head, kSuccessHead);
  const Json result = x.Result();
  // Keys returns the names in the order of the body, so this checks both the set of keys and their
  // order.
  EXPECT_EQ(Keys(result),
            (std::vector<std::string>{"executionID", "originID", "status", "stdout", "stderr",
                                      "result", "timestampUTC", "errorCategory",
                                      "executionContext", "executedBy"}));
  EXPECT_EQ(result.value("executionID", "?"), "exec-1");
  EXPECT_EQ(result.value("originID", "?"), "origin-1");
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stdout", "?"), "hi\n");
  EXPECT_EQ(result.value("stderr", "?"), "");
  EXPECT_EQ(result.value("result", "?"), "");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  EXPECT_EQ(result.value("executionContext", "?"), "System");
  EXPECT_EQ(result.value("executedBy", "?"), "System");

  const std::string stamp = result.value("timestampUTC", "?");
  // The fraction is optional and, when present, has up to nine digits with no trailing zero, so
  // ".5" matches but ".50" does not, and a whole second has no fraction at all.
  static const std::regex kStamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d{0,8}[1-9])?Z)");
  EXPECT_TRUE(std::regex_match(stamp, kStamp)) << stamp;
  const auto t = ParseRfc3339(stamp);
  ASSERT_TRUE(t.has_value()) << stamp;
  EXPECT_GE(*t, x.started) << stamp;
  EXPECT_LE(*t, x.ended) << stamp;

  // The task folder is gone, the base folders stay, private to the plugin's user.
  EXPECT_TRUE(TaskFoldersLeft().empty());
  // The base folders are made with 0700 no matter what the umask is.
  EXPECT_EQ(scratch_.Mode("tmp"), 0700);
  EXPECT_EQ(scratch_.Mode("tmp/scripting"), 0700);
  // Nothing but the configuration may be left in the agent folder, the script's working directory.
  EXPECT_EQ(scratch_.List("agent"), std::vector<std::string>{kConfigName});
}

TEST_F(SystemRunTest, EmptyContextRunsAsSystem) {
  const Exchange x = Send(TaskRequest().Script("executionContext", "").Build());
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("stdout", "?"), "hi\n");
  EXPECT_EQ(result.value("executionContext", "?"), "System");
  EXPECT_EQ(result.value("executedBy", "?"), "System");
}

// What the run's outputs and exit status make of the result.
struct OutcomeCase {
  const char* name;
  const char* body;
  const char* status;
  const char* out;
  const char* err;
};

class OutcomeTest : public PluginTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Status depends only on whether standard error is empty: any output there makes it Failed, while
// an exit code alone does not. The category stays Execution_Completed in all of these cases.
TEST_P(OutcomeTest, ResultReflectsTheOutputs) {
  const OutcomeCase& c = GetParam();
  const Exchange x = Send(TaskRequest().Body(c.body).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().head, kSuccessHead);
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), c.status);
  EXPECT_EQ(result.value("stdout", "?"), c.out);
  EXPECT_EQ(result.value("stderr", "?"), c.err);
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

// "exit 3" without standard error is Success; "echo oops >&2" with exit 0 is Failed; the missing
// command's message is sent to /dev/null, so that run is Success too.
INSTANTIATE_TEST_SUITE_P(
    Scripts, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"NoOutput", "true", "Success", "", ""},
        OutcomeCase{"SeveralLines", "for i in 1 2 3; do echo $i; done", "Success", "1\n2\n3\n", ""},
        OutcomeCase{"NoLineFeedAtEnd", "printf abc", "Success", "abc", ""},
        OutcomeCase{"ExitThreeWithoutStderr", "echo out; exit 3", "Success", "out\n", ""},
        OutcomeCase{"StderrWithStatusZero", "echo oops >&2", "Failed", "", "oops\n"},
        OutcomeCase{"StderrAndExitFour", "echo a; echo b >&2; exit 4", "Failed", "a\n", "b\n"},
        OutcomeCase{"CommandNotFound", "no-such-command-xyz 2>/dev/null; echo after", "Success",
                    "after\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A non-zero exit is still logged once at ERROR even though the result's status is Success, as the
// OutcomeTest case for exit 3 shows.
TEST_F(SystemRunTest, FailureStatusIsLogged) {
  const Exchange x = Send(TaskRequest().Body("exit 3").Build());
  ASSERT_TRUE(x.Answered());
  const auto entries = FindEntries(x.Log(), "ErrorOccured Error occured while context done=");
  ASSERT_EQ(entries.size(), 1u) << x.run.Describe();
  EXPECT_EQ(entries[0].level, "ERROR ");
  EXPECT_NE(entries[0].message.find("for the executionID=exec-1, OriginID=origin-1"),
            std::string::npos)
      << entries[0].message;
}

TEST_F(SystemRunTest, ScriptPastItsBudgetIsKilledAndKeepsEarlierOutput) {
  // The header value "2" gives a budget of 2 s; the sleep of 30 s would pass it by far.
  const Exchange x = Send(TaskRequest().Body("echo before; sleep 30; echo after").Timeout("2").Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().head, kSuccessHead);
  // Between 1900 and 4500 ms: the kill comes at the budget and not after the script's 30 s, with
  // room for start-up on a slow machine.
  EXPECT_GE(x.run.elapsed.count(), 1900) << x.run.Describe();
  EXPECT_LE(x.run.elapsed.count(), 4500) << x.run.Describe();
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("stdout", "?"), "before\n");
  // The whole standard error is replaced by this fixed text, which names the budget as duration
  // text.
  EXPECT_EQ(result.value("stderr", "?"), "context deadline exceeded. Task execution ran out of time 2s");
  EXPECT_EQ(result.value("errorCategory", "?"), "Endpoint_Execution_Timeout");
  EXPECT_EQ(result.value("executionContext", "?"), "System");
  EXPECT_EQ(result.value("executedBy", "?"), "System");
  EXPECT_TRUE(TaskFoldersLeft().empty());
  EXPECT_FALSE(FindEntries(x.Log(), "Timeout exceeded").empty()) << x.run.Describe();
}

TEST_F(SystemRunTest, TimeOutTextReplacesOutputWrittenUpToTheKill) {
  // The loop writes to both streams about every 10 ms until the 1 s budget ends it.
  const Exchange x =
      Send(TaskRequest().Body("while :; do echo tick >&2; echo tock; sleep 0.01; done").Timeout("1").Build());
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  // None of the "tick" lines written to standard error remain; the time-out text replaces them
  // all.
  EXPECT_EQ(result.value("stderr", "?"), "context deadline exceeded. Task execution ran out of time 1s");
  EXPECT_EQ(result.value("errorCategory", "?"), "Endpoint_Execution_Timeout");
  const std::string out = result.value("stdout", "?");
  static const std::regex kTocks("(tock\n)+");
  // Standard output keeps only complete "tock\n" lines and must have at least one.
  EXPECT_TRUE(std::regex_match(out, kTocks)) << "only whole lines the script wrote: " << out;
}

TEST_F(SystemRunTest, BudgetFromTheConfigurationPrintsAsDurationText) {
  // "1500ms" is read as a duration and printed back as "1.5s" in the time-out text.
  config_["scriptTimeout"] = "1500ms";
  const Exchange x = Send(TaskRequest().Body("sleep 30").Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stderr", "?"),
            "context deadline exceeded. Task execution ran out of time 1.5s");
  EXPECT_LE(x.run.elapsed.count(), 4500) << x.run.Describe();
}

// The script takes 2 s against a request time-out of 1 s and must still give its full output.
TEST_F(SystemRunTest, HandlerMayRunLongerThanTheRequestTimeOut) {
  config_["requestTimeout"] = "1s";
  const Exchange x = Send(TaskRequest().Body("sleep 2; echo done").Build());
  ASSERT_TRUE(x.Answered(1));
  EXPECT_EQ(x.Result().value("stdout", "?"), "done\n");
}

TEST_F(SystemRunTest, ExpectedExecutionTimeIsNotTheBudget) {
  // expectedExecutionTimeSec is 1 while the script takes 2 s; the run is not cut short, so the
  // budget comes only from the header or "scriptTimeout".
  const Exchange x =
      Send(TaskRequest().Body("sleep 2; echo done").Script("expectedExecutionTimeSec", 1).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("status", "?"), "Success");
  EXPECT_EQ(x.Result().value("stdout", "?"), "done\n");
}

// Where the budget comes from: the header when it holds a non-zero 32-bit
// integer, else "scriptTimeout", else 600 seconds. The Debug entry "setting
// context timeout : %v" shows the budget as duration text.
struct BudgetCase {
  const char* name;
  // Passed as the time-out header when not null.
  const char* header;         // nullptr: no header
  const char* script_timeout; // nullptr: key absent
  // The budget as it appears after "setting context timeout : ".
  const char* budget_text;
  // Prefix of the Debug entry "failed to parse timeout: ..." expected when the configured value
  // cannot be read.
  const char* parse_failure;  // Debug entry expected, or nullptr
};

class BudgetTest : public PluginTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(BudgetTest, ComesFromTheRightPlace) {
  const BudgetCase& c = GetParam();
  // A null value removes the key from the configuration entirely, which is a different case from
  // the empty string.
  if (c.script_timeout != nullptr) {
    config_["scriptTimeout"] = c.script_timeout;
  } else {
    config_.erase("scriptTimeout");
  }
  TaskRequest request;
  if (c.header != nullptr) request.Timeout(c.header);
  const Exchange x = Send(request.Build());
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stdout", "?"), "hi\n");
  const ParsedLog log = x.Log();
  const auto set = FindEntries(log, "setting context timeout : ");
  // Exactly one such entry, so the budget is set once per run.
  ASSERT_EQ(set.size(), 1u) << x.run.Describe();
  EXPECT_EQ(set[0].message, std::string("setting context timeout : ") + c.budget_text);
  EXPECT_EQ(set[0].level, "DEBUG ");
  const auto failed = FindEntries(log, "failed to parse timeout: ");
  if (c.parse_failure == nullptr) {
    EXPECT_TRUE(failed.empty()) << x.run.Describe();
  } else {
    ASSERT_EQ(failed.size(), 1u) << x.run.Describe();
    // Only the prefix is compared, since the text after "error: " comes from the duration parser.
    EXPECT_EQ(failed[0].message.rfind(c.parse_failure, 0), 0u) << failed[0].message;
    EXPECT_EQ(failed[0].level, "DEBUG ");
  }
}

// The header wins only when it is a non-zero 32-bit integer: "+7" gives 7s, but "0", "abc", "",
// "1.5" and 2147483648 (one past the largest 32-bit value) all fall back to the configured 10s. A
// configured "90s" prints as "1m30s". A missing, empty or unitless value falls back to 600 s,
// printed "10m0s", and logs the parse failure.
INSTANTIATE_TEST_SUITE_P(
    Sources, BudgetTest,
    ::testing::Values(
        BudgetCase{"Header30", "30", "1s", "30s", nullptr},
        BudgetCase{"HeaderWithPlusSign", "+7", "1s", "7s", nullptr},
        BudgetCase{"HeaderZero", "0", "10s", "10s", nullptr},
        BudgetCase{"HeaderNotANumber", "abc", "10s", "10s", nullptr},
        BudgetCase{"HeaderEmpty", "", "10s", "10s", nullptr},
        BudgetCase{"HeaderFraction", "1.5", "10s", "10s", nullptr},
        BudgetCase{"HeaderBeyond32Bits", "2147483648", "10s", "10s", nullptr},
        BudgetCase{"Config90s", nullptr, "90s", "1m30s", nullptr},
        BudgetCase{"Config1h30m", nullptr, "1h30m", "1h30m0s", nullptr},
        BudgetCase{"ConfigMixedUnits", nullptr, "2h45m0.5s", "2h45m0.5s", nullptr},
        BudgetCase{"ConfigMissing", nullptr, nullptr, "10m0s", "failed to parse timeout: , error: "},
        BudgetCase{"ConfigEmpty", nullptr, "", "10m0s", "failed to parse timeout: , error: "},
        BudgetCase{"ConfigWithoutUnit", nullptr, "10", "10m0s",
                   "failed to parse timeout: 10, error: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemRunTest, HeaderBudgetOverridesAShorterConfiguredOne) {
  // The configured 1 s would kill the 2 s sleep; the header's 30 s is the one that applies.
  config_["scriptTimeout"] = "1s";
  const Exchange x = Send(TaskRequest().Body("sleep 2; echo done").Timeout("30").Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("status", "?"), "Success");
  EXPECT_EQ(x.Result().value("stdout", "?"), "done\n");
}

// A zero or negative budget has run out before the script could start: the
// script never runs and the run ends with the deadline's error.
struct SpentBudgetCase {
  const char* name;
  const char* header;
  // Here "0" is accepted without a unit, unlike "10" in BudgetTest, and gives 0s.
  const char* script_timeout;
  const char* budget_text;
};

class SpentBudgetTest : public PluginTest, public ::testing::WithParamInterface<SpentBudgetCase> {};

TEST_P(SpentBudgetTest, ScriptDoesNotRun) {
  const SpentBudgetCase& c = GetParam();
  config_["scriptTimeout"] = c.script_timeout;
  TaskRequest request;
  // The working directory is the agent folder, so "../ran" is the file "ran" in the scratch root
  // that the check below looks for.
  request.Body("touch ../ran; echo hi");
  if (c.header != nullptr) request.Timeout(c.header);
  const Exchange x = Send(request.Build());
  ASSERT_TRUE(x.Answered());
  // The answer must come well within 5 s, which shows the script was never waited for.
  EXPECT_LT(x.run.elapsed.count(), 5000) << x.run.Describe();
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("stdout", "?"), "");
  EXPECT_FALSE(scratch_.Exists("ran")) << "the script ran";
  const std::string category = result.value("errorCategory", "?");
  const std::string err = result.value("stderr", "?");
  // Both events are ready when the run looks; which one it takes is open.
  if (category == "Endpoint_Execution_Timeout") {
    EXPECT_EQ(err, std::string("context deadline exceeded. Task execution ran out of time ") +
                       c.budget_text);
  } else {
    // In the other outcome the deadline's error reaches the result through the run itself, so only
    // its start is fixed.
    EXPECT_EQ(category, "Execution_Completed");
    EXPECT_EQ(err.rfind("context deadline exceeded", 0), 0u) << err;
  }
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(Budgets, SpentBudgetTest,
                         ::testing::Values(SpentBudgetCase{"HeaderMinusFive", "-5", "10s", "-5s"},
                                           SpentBudgetCase{"ConfigZero", nullptr, "0", "0s"},
                                           SpentBudgetCase{"ConfigNegative", nullptr, "-2s", "-2s"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A wait time in the past: the script is not run and the result says by how
// much the task is late.
struct LateCase {
  const char* name;
  bool plus_two_zone;  // wait time written with the offset +02:00
  // Stored in the configuration; the result's standard error starts with it after
  // "OutOfScheduleOccured: . ".
  const char* message;  // "outOfScheduleMsg"
};

class OutOfScheduleTest : public PluginTest, public ::testing::WithParamInterface<LateCase> {};

TEST_P(OutOfScheduleTest, IsNotRun) {
  const LateCase& c = GetParam();
  config_["outOfScheduleMsg"] = c.message;
  // 90 s in the past, so the task is late by about 1m30s when the plugin checks it.
  const auto wait = std::chrono::system_clock::now() - std::chrono::seconds(90);
  // The +02:00 form is the same instant written with another offset; the result must be the same
  // as for UTC.
  const std::string wait_text = c.plus_two_zone ? FormatRfc3339PlusTwo(wait) : FormatRfc3339(wait);
  const Exchange x = Send(TaskRequest().Body("touch ../ran").Script("waitTime", wait_text).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().head, kSuccessHead);
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("stdout", "?"), "");
  EXPECT_EQ(result.value("errorCategory", "?"), "Out_Of_Schedule");
  EXPECT_EQ(result.value("executionContext", "?"), "System");
  EXPECT_EQ(result.value("executedBy", "?"), "System");
  EXPECT_FALSE(scratch_.Exists("ran")) << "the script ran";

  const std::string err = result.value("stderr", "?");
  const std::string lead = std::string("OutOfScheduleOccured: . ") + c.message;
  ASSERT_EQ(err.rfind(lead, 0), 0u) << err;
  // The current time is printed in UTC with "+0000 UTC" whatever offset the wait time used.
  // "1m3\d" allows a lateness from 1m30s to 1m39s, covering the time between taking `wait` and the
  // plugin's check.
  static const std::regex kRest(
      R"((\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}(\.\d{0,8}[1-9])? \+0000 UTC), currently ahead by )"
      R"(1m3\d(\.\d{0,8}[1-9])?s)");
  std::smatch m;
  const std::string rest = err.substr(lead.size());
  ASSERT_TRUE(std::regex_match(rest, m, kRest)) << err;
  // The printed current time must lie within the exchange, so it is the plugin's clock at the
  // check.
  const auto now_text = ParseTimeText(m[1]);
  ASSERT_TRUE(now_text.has_value()) << m[1];
  EXPECT_GE(*now_text, x.started) << m[1];
  EXPECT_LE(*now_text, x.ended) << m[1];

  const auto logged = FindEntries(x.Log(), "WaitTime exceeded for the executionID=exec-1, OriginID=origin-1, currentTime=");
  ASSERT_EQ(logged.size(), 1u) << x.run.Describe();
  EXPECT_EQ(logged[0].level, "ERROR ");
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(WaitTimes, OutOfScheduleTest,
                         ::testing::Values(LateCase{"Utc", false, "Task is out of schedule: "},
                                           LateCase{"OtherZone", true, "Task is out of schedule: "},
                                           LateCase{"EmptyMessage", false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names the cases by their index, so the order here must stay that of the values given in
// INSTANTIATE_TEST_SUITE_P below.
std::string WaitTimeName(size_t index) {
  static const char* const kNames[] = {"Absent", "ZeroTime", "InOneHour", "FarFuture"};
  return kNames[index];
}

class WaitTimeNotPassedTest : public PluginTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WaitTimeNotPassedTest, Runs) {
  TaskRequest request;
  const std::string wait = GetParam();
  // "absent" and "in one hour" are markers: the first removes the key, the second is computed now,
  // so it is always one hour ahead when sent; any other value is sent as written.
  if (wait == "absent") {
    request.script().erase("waitTime");
  } else if (wait == "in one hour") {
    request.Script("waitTime", FormatRfc3339(std::chrono::system_clock::now() + std::chrono::hours(1)));
  } else {
    request.Script("waitTime", wait);
  }
  const Exchange x = Send(request.Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("status", "?"), "Success");
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
}

// The zero time, a time one hour ahead and a far future time with a +05:30 offset must all run the
// script like a missing wait time.
INSTANTIATE_TEST_SUITE_P(WaitTimes, WaitTimeNotPassedTest,
                         ::testing::Values("absent", "0001-01-01T00:00:00Z", "in one hour",
                                           "2999-12-31T23:59:59.999+05:30"),
                         [](const auto& info) { return WaitTimeName(info.index); });

// The syntax check runs only when "validateScriptBody" is true.
TEST_F(SystemRunTest, SyntaxErrorStopsTheScriptWhenValidationIsOn) {
  config_["validateScriptBody"] = true;
  // The first line would create "ran" if the script were run; the second line is not valid shell.
  const Exchange x = Send(TaskRequest().Body("touch ../ran\nif then fi\n").Build());
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_FALSE(scratch_.Exists("ran")) << "the script ran";
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("stdout", "?"), "");
  EXPECT_NE(result.value("stderr", "?").find("syntax error"), std::string::npos)
      << result.value("stderr", "?");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  // Exactly one log entry shows the check ran and returned its error.
  EXPECT_EQ(FindEntries(x.Log(), "returning from validating scriptBody and Scriptarguments err=").size(),
            1u)
      << x.run.Describe();
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

TEST_F(SystemRunTest, SyntaxErrorIsOnlyFoundByRunningWhenValidationIsOff) {
  config_["validateScriptBody"] = false;
  // Without the check bash runs the script line by line, so the touch on the first line happens
  // before the error on the second is found.
  const Exchange x = Send(TaskRequest().Body("touch ../ran\nif then fi\n").Build());
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_TRUE(scratch_.Exists("ran")) << "the script did not run";
  EXPECT_EQ(result.value("status", "?"), "Failed");
  // The syntax error goes to standard error, which alone makes the status Failed.
  EXPECT_NE(result.value("stderr", "?").find("syntax error"), std::string::npos);
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
}

TEST_F(SystemRunTest, ValidScriptPassesTheSyntaxCheck) {
  config_["validateScriptBody"] = true;
  const Exchange x = Send(TaskRequest().Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("status", "?"), "Success");
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
  // The entry shows the check did run before the valid script.
  EXPECT_EQ(FindEntries(x.Log(), "validating scriptBody and Scriptarguments : ").size(), 1u)
      << x.run.Describe();
}

// A background process that keeps the script's output open does not hold
// the run: the answer comes when the interpreter has ended.
TEST_F(SystemRunTest, BackgroundProcessDoesNotHoldTheAnswer) {
  // The background sleep keeps the script's output open for 60 s; the answer must still come once
  // the interpreter has ended.
  const Exchange x = Send(TaskRequest().Body("echo started; sleep 60 & echo done").Timeout("30").Build());
  ASSERT_TRUE(x.Answered());
  // Well under the 60 s of the sleep and the 30 s budget.
  EXPECT_LT(x.run.elapsed.count(), 5000) << x.run.Describe();
  EXPECT_FALSE(x.run.pipes_held_open) << x.run.Describe();
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stdout", "?"), "started\ndone\n");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
}

TEST_F(SystemRunTest, LaterOutputOfABackgroundProcessIsNotWaitedFor) {
  // The background subshell writes to both streams only after 4 s.
  const Exchange x =
      Send(TaskRequest().Body("(sleep 4; echo late; echo late >&2) & echo done").Timeout("30").Build());
  ASSERT_TRUE(x.Answered());
  // Under 3500 ms, so the answer was given before the late lines were written.
  EXPECT_LT(x.run.elapsed.count(), 3500) << x.run.Describe();
  const Json result = x.Result();
  EXPECT_EQ(result.value("stdout", "?"), "done\n");
  // Neither stream holds "late", so nothing written after the answer reaches the result.
  EXPECT_EQ(result.value("stderr", "?"), "");
  EXPECT_EQ(result.value("status", "?"), "Success");
}

// What the script sees: its staged path, modes, working directory, standard
// input, descriptors, signals and environment.
TEST_F(SystemRunTest, ScriptRunsStagedWithTheProcessSettings) {
  // Each line prints or saves one property of the run; the two lists go to files in the scratch
  // root through "../", so they stay out of standard output.
  const char* body =
      "echo \"path=$0\"\n"
      "echo \"pwd=$(pwd -P)\"\n"
      "echo \"mode=$(stat -c %a \"$0\")\"\n"
      "echo \"dirmode=$(stat -c %a \"$(dirname \"$0\")\")\"\n"
      "echo \"stdin=$(readlink /proc/$$/fd/0)\"\n"
      "ls /proc/$$/fd > ../fds.txt\n"
      "grep -E '^(SigBlk|SigIgn):' /proc/self/status > ../signals.txt\n"
      "echo \"mark=$QUILLMERE_E2E_MARK\"\n";
  RunSpec invocation;
  // Set only in the environment of the plugin's process; "mark=inherited" shows the script gets
  // the plugin's environment.
  invocation.env = {{"QUILLMERE_E2E_MARK", "inherited"}};
  const Exchange x = SendWith(TaskRequest().Body(body).Build(), invocation);
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  // The script is staged as "script.sh" in a task folder "scripts" plus 1 to 10 digits and run by
  // a path relative to the agent folder; the file has mode 644 and its folder 700.
  static const std::regex kOut(
      R"(path=\.\./tmp/scripting/scripts[0-9]{1,10}/script\.sh\n)"
      R"(pwd=(.*)\n)"
      R"(mode=644\ndirmode=700\nstdin=/dev/null\nmark=inherited\n)");
  std::smatch m;
  const std::string out = result.value("stdout", "?");
  ASSERT_TRUE(std::regex_match(out, m, kOut)) << out;
  char real[4096];
  ASSERT_NE(::realpath(scratch_.agent().c_str(), real), nullptr);
  // pwd -P prints the resolved path, so it is compared with the resolved agent folder.
  EXPECT_EQ(m[1], std::string(real));

  // bash itself holds 255 (its script file); nothing else may be inherited.
  EXPECT_EQ(scratch_.ReadFile("fds.txt"), "0\n1\n2\n255\n");
  // No blocked signals; no ignored standard signal (1-31; glibc's own
  // real-time signals 32 and 33 are left to the C library).
  const std::string signals = scratch_.ReadFile("signals.txt");
  // SigIgn has 16 hex digits with the highest signal first; the second group of eight is signals 1
  // to 32, and the mask 0x7fffffff keeps signals 1 to 31.
  static const std::regex kSignals(R"(SigBlk:\t0{16}\nSigIgn:\t[0-9a-f]{8}([0-9a-f]{8})\n)");
  std::smatch s;
  ASSERT_TRUE(std::regex_match(signals, s, kSignals)) << signals;
  EXPECT_EQ(std::stoul(s[1].str(), nullptr, 16) & 0x7fffffffUL, 0UL) << signals;
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

TEST_F(SystemRunTest, ScriptBodyIsWrittenVerbatim) {
  // The body holds a carriage return, non-ASCII UTF-8 bytes, a tab, quotes, a backslash and no
  // final line feed; "cat \"$0\"" prints the staged file, so stdout must equal the body byte for
  // byte.
  const std::string body = "cat \"$0\"\n#\r\n# Gr\xc3\xbc\xc3\x9f" "e\t\"end\" \\ no line feed";
  const Exchange x = Send(TaskRequest().Body(body).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"), body);
}

TEST_F(SystemRunTest, TaskFolderWithFilesTheScriptLeftStays) {
  // The extra file makes the task folder non-empty, so removing it fails.
  const Exchange x = Send(TaskRequest().Body("touch \"$(dirname \"$0\")/extra\"; echo hi").Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
  const std::vector<std::string> left = TaskFoldersLeft();
  ASSERT_EQ(left.size(), 1u);
  // Only "extra" is left, so the staged script itself was still removed.
  EXPECT_EQ(scratch_.List("tmp/scripting/" + left[0]), std::vector<std::string>{"extra"});
  EXPECT_EQ(FindEntries(x.Log(), "failed to remove folder, error: ").size(), 1u) << x.run.Describe();
}

TEST_F(SystemRunTest, RequestWithoutRequestIdIsAnsweredWithAnEmptyOne) {
  // The request carries no request id at all.
  const Exchange x = Send(TaskRequest().RequestId(std::nullopt).Build());
  ASSERT_TRUE(x.Answered());
  // The whole head is compared, so header order and the empty "X-Request-Id" value are checked
  // too.
  EXPECT_EQ(x.response().head,
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Velvane-Plugin-Broker-Path: /scripting/data\r\n"
            "Velvane-Plugin-Persist-Data: true\r\n"
            "X-Request-Id: \r\n"
            "\r\n");
  EXPECT_EQ(x.Result().value("stdout", "?"), "hi\n");
}

TEST_F(SystemRunTest, EmptyDataPathLeavesOutTheBrokerPath) {
  // With an empty data path the "Velvane-Plugin-Broker-Path" header is left out; the other headers
  // stay in the same order.
  config_["agentPath"]["data"] = "";
  const Exchange x = Send(TaskRequest().Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().head,
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Velvane-Plugin-Persist-Data: true\r\n"
            "X-Request-Id: req-1\r\n"
            "\r\n");
}

}  // namespace
}  // namespace quillmere::e2e

/*
 * Table-driven tests for three pieces of the listener's command handling. The first is how
 * formResponse turns captured output, error text, a leading message and an optional error into a
 * status and two texts. The second is the order in which validateTask reports problems with a
 * task. The third is how Command::generateTimeOut picks a timeout from a request header, from the
 * plugin configuration or from a fallback. Each row's name or key is streamed into every
 * expectation, so a failure points at its row.
 */
#include <gtest/gtest.h>

#include "common/runtime/logger/logger.h"
#include "listeners/command.h"
#include "listeners/outcome.h"

namespace quillmere::listeners {
namespace {

// Per the rows, the status is Success only when both stderr and the error are empty. The message
// goes in front of stdout, so "WARNING: w\n" plus "out\n" gives "WARNING: w\nout\n". When an error
// and stderr are both present, the error text comes first, joined to stderr by ". ".
TEST(FormResponse, StatusAndTexts) {
  struct Row {
    const char* name;
    const char* out;
    const char* err;
    const char* message;
    const char* failure;  // null: none
    const char* status;
    const char* stdoutText;
    const char* stderrText;
  };
  const Row rows[] = {
      {"clean", "hi\n", "", "", nullptr, "Success", "hi\n", ""},
      {"stderr only", "", "boom\n", "", nullptr, "Failed", "", "boom\n"},
      {"error only", "x", "", "", "context deadline exceeded", "Failed", "x", "context deadline exceeded"},
      {"both joined", "", "Task execution ran out of time 2s", "", "context deadline exceeded", "Failed", "",
       "context deadline exceeded. Task execution ran out of time 2s"},
      {"warning in front", "out\n", "", "WARNING: w\n", nullptr, "Success", "WARNING: w\nout\n", ""},
  };
  for (const auto& row : rows) {
    // A null row field becomes a null error, not an error with empty text.
    error failure = row.failure ? NewError(row.failure) : nullptr;
    auto r = formResponse(row.out, row.err, row.message, failure);
    EXPECT_EQ(r.Status, row.status) << row.name;
    EXPECT_EQ(r.Stdout, row.stdoutText) << row.name;
    EXPECT_EQ(r.Stderr, row.stderrText) << row.name;
    EXPECT_FALSE(r.Result.has_value()) << row.name;
    EXPECT_FALSE(r.TimestampUTC.IsZero()) << row.name;
  }
}

// Checks run in order: a blank execution ID is reported before an empty body, which is reported
// before the context. The context match is case-sensitive, so "system" fails while "System" and an
// empty context pass.
TEST(ValidateTask, FirstFailureWins) {
  struct Row {
    const char* executionID;
    const char* body;
    const char* context;
    const char* want;  // null: accepted
  };
  const Row rows[] = {
      {"", "", "", "executionID is blank"},
      {"e", "", "", "script is empty"},
      {"e", "b", "system", "invalid execution context"},
      {"e", "b", "Specific User", "invalid execution context"},
      {"e", "b", "", nullptr},
      {"e", "b", "System", nullptr},
      {"e", "b", "Current Logged In User", nullptr},
  };
  for (const auto& row : rows) {
    tasking::ScriptPluginInputMessage t;
    t.ExecutionID = row.executionID;
    t.Script.Body = row.body;
    t.Script.ExecutionContext = row.context;
    error err = validateTask(t);
    if (row.want) {
      ASSERT_NE(err, nullptr) << row.context;
      EXPECT_EQ(err->Error(), row.want);
    } else {
      EXPECT_EQ(err, nullptr) << row.context;
    }
  }
}

// A header is used whenever it parses as a non-zero integer: "-5" gives -5 and "+7" gives 7. "0",
// text, decimals and "2147483648", which is past the signed 32-bit range, all fall back to
// ScriptTimeout. "1h30m" gives 5400 s and "0" gives 0, while an empty value and the unitless "10"
// both end at 600 s.
TEST(GenerateTimeOut, HeaderThenConfigurationThenFallback) {
  struct Row {
    const char* header;  // null: no header
    const char* scriptTimeout;
    long long wantSeconds;
  };
  const Row rows[] = {
      {"30", "90s", 30},   {"-5", "90s", -5},      {"0", "90s", 90},           {"abc", "90s", 90},
      {"", "90s", 90},     {"1.5", "90s", 90},     {"2147483648", "90s", 90},  {nullptr, "90s", 90},
      {nullptr, "1h30m", 5400}, {nullptr, "0", 0}, {nullptr, "", 600},        {nullptr, "10", 600},
      {"+7", "", 7},
  };
  for (const auto& row : rows) {
    auto cfg = std::make_shared<model::ScriptingPluginConfig>();
    cfg->ScriptTimeout = row.scriptTimeout;
    logger::Config lc;
    lc.Name = "generate-timeout-test";
    lc.Destination = logger::kDISCARD;
    // Output is discarded and lerr is not checked; the logger only has to exist for Command.
    auto [log, lerr] = logger::Create(lc);
    Command cmd(cfg, log, "tx");
    protocol::Request req = protocol::NewRequest();
    // A null row leaves the header out, while "" sets it to an empty value; both end at the
    // configured 90 s.
    if (row.header) req.Headers.SetKeyValue("Plugin-Execution-Timeout", row.header);
    EXPECT_EQ(cmd.generateTimeOut(req), std::chrono::seconds(row.wantSeconds))
        << (row.header ? row.header : "(none)") << " / " << row.scriptTimeout;
  }
}

}  // namespace
}  // namespace quillmere::listeners

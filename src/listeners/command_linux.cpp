/*
 * Runs a staged script under the identity of a logged-in user. FindLoggedInUserAndExecuteScript
 * settles the user (the one passed in, else the one getCurrentUserInfo reports), hands it to
 * executeScriptAsUser, logs the failures and passes the outcome to Command::finish for the answer.
 * executeScriptAsUser parses the user's IDs and, after the wait-time rule and inside guardRun,
 * optionally runs the syntax check with absolute script paths and then the script. parseID,
 * absolutePath and userEnvironment are stateless helpers, and checkDescription puts off an
 * expensive Debug description until the entry is written.
 */
#include "listeners/command_linux.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "common/format/format.h"
#include "common/process/lookup.h"
#include "common/process/process.h"
#include "listeners/run.h"
#include "listeners/userlookup.h"

namespace quillmere::listeners {
namespace {

constexpr const char* kExecuteCode = "ErrorFailedToExecuteBashScriptForLinuxOs";

// The process of the syntax check, described for the Debug entry. Formatted only when
// the entry is written: the description looks the program up on the search path.
struct checkDescription {
  // Holds references only: it must be formatted while `check` and `validation` are alive, which
  // holds because it is built inside the Debug call.
  const process::Invocation& check;
  const std::vector<std::string>& validation;
};

void formatValue(std::string& out, const checkDescription& d, bool) {
  const char* searchPath = std::getenv("PATH");
  // The program is resolved on the plugin's own PATH, or on an empty one when PATH is unset. A
  // lookup error is printed in place of the path instead of aborting the entry, and groups is a
  // fixed empty list in the text.
  auto [resolved, err] = process::FindProgram(d.check.program, searchPath ? searchPath : "");
  std::vector<std::string> argv{d.check.program};
  argv.insert(argv.end(), d.check.args.begin(), d.check.args.end());
  out += format::Sprintf("program=%s validationArguments=%v path=%s args=%v env=%v uid=%d gid=%d groups=[]",
                         d.check.program, d.validation, err ? ErrorText(err) : resolved, argv, *d.check.env,
                         d.check.identity->uid, d.check.identity->gid);
}

}  // namespace

std::vector<std::string> userEnvironment(const UserRecord& user) {
  return {"USER=" + user.Username, "HOME=" + user.HomeDir, "UID=" + user.Uid, "PATH=/usr/local/bin:/usr/bin:/bin",
          "LANG=en_US.UTF-8"};
}

std::pair<uint32_t, error> parseID(std::string_view text, std::string_view what) {
  auto invalid = [&](std::string_view why) {
    return std::pair<uint32_t, error>{
        0, NewError("parsing " + std::string(what) + " \"" + std::string(text) + "\": " + std::string(why))};
  };
  // For example, "1000" gives 1000 and "007" gives 7, while "", "-1" or " 1000" fail with invalid
  // syntax.
  if (text.empty()) return invalid("invalid syntax");
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return invalid("invalid syntax");
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // The check runs after every digit, so value is at most UINT32_MAX before the next multiply
    // and the 64-bit sum cannot wrap. "4294967296" fails with value out of range at its last
    // digit.
    if (value > UINT32_MAX) return invalid("value out of range");
  }
  return {static_cast<uint32_t>(value), nullptr};
}

std::pair<std::string, error> absolutePath(std::string_view path) {
  std::string joined;
  if (path.empty() || path[0] != '/') {
    // getcwd with a null buffer and size 0 allocates a buffer of the needed size, which the
    // unique_ptr releases through free.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd) return {std::string(), SysError("getcwd", errno)};
    joined = cwd.get();
    joined.push_back('/');
  }
  joined.append(path);
  // Lexical clean: the parts, with "." dropped and ".." removing its predecessor (at
  // the root ".." stays at the root).
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // The bound includes joined.size() so the part after the last separator is taken, and doubled
  // separators give empty parts that are skipped. For example, working directory /srv and
  // "a//./b/../c" give /srv/a/c, "/.." gives "/", and an empty path gives the working directory.
  while (pos <= joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    std::string_view part(joined.data() + pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  return {out.empty() ? std::string("/") : out, nullptr};
}

RunOutcome executeScriptAsUser(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                               const model::Executor& staged, const UserRecord& user, timeutil::Duration budget) {
  const auto& log = cmd.logger;
  const std::string& txid = cmd.transactionID;
  log->Debug(txid, "Request to execute script recieved for exeuctionID=%v, OriginID=%v", task.ExecutionID,
             task.OriginID);
  return guardRun(cmd, [&] {
    RunOutcome outcome;
    // A true return means the wait-time rule already finished the outcome, so nothing runs.
    if (applyWaitTime(cmd, task, outcome)) return outcome;

    // Both IDs are parsed before any process exists, and the resulting identity is shared by the
    // check and the script.
    auto [uid, uerr] = parseID(user.Uid, "user ID");
    if (uerr) {
      log->Error(txid, "ErrorParseUserDetails", "Failed to parse userdetails UID: %v", uerr->Error());
      outcome.failure = uerr;
      outcome.category = tasking::kCategoryExecutionCompleted;
      return outcome;
    }
    auto [gid, gerr] = parseID(user.Gid, "group ID");
    if (gerr) {
      log->Error(txid, "ErrorParseUserDetails", "Failed to parse userdetails GID: %v", gerr->Error());
      outcome.failure = gerr;
      outcome.category = tasking::kCategoryExecutionCompleted;
      return outcome;
    }
    const process::Identity identity{uid, gid};

    // Copied so the absolute script path can replace the first argument without touching the
    // staged executor.
    std::vector<std::string> scriptArgs = staged.ScriptArguments;
    if (cmd.cfg->ValidateScriptBody && staged.ValidationScriptArguments) {
      std::vector<std::string> validation = *staged.ValidationScriptArguments;
      log->Debug(txid, "validating scriptBody and Scriptarguments : %v", validation);
      // The check's second argument is made absolute when it names the script file
      // (bash: -n <script>); so is the script's first argument when it names the file
      // too. Arguments that are options (PowerShell's) stay as they are.
      if (validation.size() > 1 && validation[1] == staged.ScriptFileName) {
        auto [abs, aerr] = absolutePath(validation[1]);
        if (aerr) {
          log->Error(txid, "ErrorAbsolutePath", "Failed to get absolute path: %v", aerr->Error());
          outcome.failure = aerr;
          outcome.category = tasking::kCategoryExecutionCompleted;
          return outcome;
        }
        validation[1] = abs;
        if (!scriptArgs.empty() && scriptArgs[0] == staged.ScriptFileName) scriptArgs[0] = abs;
      }
      validation.push_back(user.Uid);
      process::Invocation check;
      check.program = staged.AbsolutePath;
      check.args = validation;
      check.env = userEnvironment(user);
      check.identity = identity;
      log->Debug(txid, "syntax check process: %v", checkDescription{check, validation});
      // A true return ends the run with the outcome runSyntaxCheck filled, and the script is not
      // started.
      if (runSyntaxCheck(cmd, task, check, outcome)) return outcome;
    }

    process::Invocation script;
    script.program = staged.AbsolutePath;
    script.args = std::move(scriptArgs);
    script.env = userEnvironment(user);
    script.identity = identity;
    // The callback only writes the user-context Debug entry; the identity and environment are the
    // same as the check's.
    runScript(cmd, task, script, budget, outcome, [&] {
      log->Debug(txid, "Executing main script with user context: UID=%s, GID=%s, USER=%s", user.Uid, user.Gid,
                 user.Username);
    });
    return outcome;
  });
}

std::pair<protocol::Response, error> FindLoggedInUserAndExecuteScript(
    const Command& cmd, const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
    timeutil::Duration budget, std::string_view versionWarning, timeutil::Time start,
    const std::optional<UserRecord>& passed) {
  const auto& log = cmd.logger;
  const std::string& txid = cmd.transactionID;
  log->Debug(txid, "FindLoggedInUserAndExecuteScript");
  UserRecord user;
  // A passed user is copied as it is; getCurrentUserInfo is called only when none is given.
  if (passed) {
    log->Debug(txid, "Using passed current user info: %v", *passed);
    user = *passed;
  } else {
    log->Debug(txid, "No user passed, retrieving current user info");
    auto [found, err] = getCurrentUserInfo();
    if (err) {
      log->Error(txid, "ErrorGetLoggedInUser", "Failed to get logged in user for executionID=%v, originID=%v: %s",
                 task.ExecutionID, task.OriginID, err->Error());
      // The result carries the text once (as the error); the identical-output rule
      // sees it as the standard error of a run that printed nothing.
      tasking::ScriptPluginReturnMessage result =
          formResponse(std::string(), std::string_view(), versionWarning, NewError(kNoUserLoggedIn));
      // Set by hand, since there is no RunOutcome to hand to finish when nothing was run.
      result.ExecutionID = task.ExecutionID;
      result.OriginID = task.OriginID;
      result.ErrorCategory = tasking::kCategoryExecutionCompleted;
      result.ExecutionContext = task.Script.ExecutionContext;
      return cmd.performHashComparisonAndOutputConvertation(std::string_view(), kNoUserLoggedIn, task, result);
    }
    user = std::move(found);
  }
  log->Debug(txid, "Current user info: %v", user);

  RunOutcome outcome = executeScriptAsUser(cmd, task, staged, user, budget);
  // The two error entries are independent, so a run can log both its failure and its non-empty
  // standard error.
  if (outcome.failure) {
    log->Error(txid, kExecuteCode,
               "failed to execute script for task input err : %v, scriptParams : %+v, executionID: %v, originID: %v, "
               "user: %v",
               outcome.failure, staged, task.ExecutionID, task.OriginID, user.Username);
  }
  if (!outcome.err.empty()) {
    log->Error(txid, kExecuteCode,
               "failed in RunCommand for task input err : %v, scriptParams : %+v and executionId : %v and originId: "
               "%v, user: %v",
               outcome.err, staged, task.ExecutionID, task.OriginID, user.Username);
  }
  log->Debug(txid, "Script executed with user : %+v stdout: %s, stderr: %s", user, outcome.out, outcome.err);
  // A copy of the name that stays alive for the string_view finish takes, while outcome is moved
  // in.
  const std::string executedBy = user.Username;
  // The callback logs the formed result and the time elapsed since `start`, measured when finish
  // invokes it.
  return cmd.finish(std::move(outcome), versionWarning, task, task.Script.ExecutionContext, executedBy,
                    [&](const tasking::ScriptPluginReturnMessage& result) {
                      log->Debug(txid, "response body %v", result);
                      log->Info(txid,
                                "Handler: Completed the request to execute a script received with user : %+v, "
                                "executionId : %v and originId:  %v with elapsed time: %v",
                                user.Username, task.ExecutionID, task.OriginID,
                                timeutil::FormatDuration(timeutil::Sub(timeutil::Now(), start)));
                    });
}

}  // namespace quillmere::listeners

/*
 * Maps an execution context to the executor that runs a staged task, and implements the three
 * executors. executorFor returns one of three function-local statics, built once on first use, so
 * callers may keep the reference. Any context other than kContextSpecificUser and
 * kContextCurrentLoggedInUser falls back to the System executor. The System executor runs through
 * Command::runCommand and Command::finish, the logged-in user one delegates to
 * FindLoggedInUserAndExecuteScript, and the specific-user one runs nothing.
 */
#include "listeners/executor.h"

#include "listeners/command_linux.h"
#include "listeners/run.h"

namespace quillmere::listeners {

std::pair<protocol::Response, error> SystemExecutor::Execute(const Command& cmd,
                                                             const tasking::ScriptPluginInputMessage& task,
                                                             const model::Executor& staged, timeutil::Duration budget,
                                                             std::string_view versionWarning, timeutil::Time start,
                                                             const std::optional<UserRecord>&) const {
  RunOutcome outcome = cmd.runCommand(task, staged, budget);
  // Both the context and executedBy are kContextSystem; the callback writes the response body and
  // the time elapsed since `start`.
  return cmd.finish(std::move(outcome), versionWarning, task, tasking::kContextSystem, tasking::kContextSystem,
                    [&](const tasking::ScriptPluginReturnMessage& result) {
                      cmd.logger->Debug(cmd.transactionID, "response body %v", result);
                      cmd.logger->Info(cmd.transactionID,
                                       "Handler: Completed the request to execute a script received with "
                                       "TransactionID: %v and executionId : %v and originId:  %v with elapsed time: %v",
                                       cmd.transactionID, task.ExecutionID, task.OriginID,
                                       timeutil::FormatDuration(timeutil::Sub(timeutil::Now(), start)));
                    });
}

std::pair<protocol::Response, error> LoggedInUserExecutor::Execute(
    const Command& cmd, const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
    timeutil::Duration budget, std::string_view versionWarning, timeutil::Time start,
    const std::optional<UserRecord>& user) const {
  return FindLoggedInUserAndExecuteScript(cmd, task, staged, budget, versionWarning, start, user);
}

std::pair<protocol::Response, error> SpecificUserExecutor::Execute(const Command&,
                                                                   const tasking::ScriptPluginInputMessage&,
                                                                   const model::Executor&, timeutil::Duration,
                                                                   std::string_view, timeutil::Time,
                                                                   const std::optional<UserRecord>&) const {
  // Every argument is ignored and nothing runs: the answer is a default response with status 0 and
  // no error.
  protocol::Response empty;
  empty.Status = 0;
  return {std::move(empty), nullptr};
}

const ScriptExecutor& executorFor(std::string_view context) {
  static const SystemExecutor system;
  static const LoggedInUserExecutor loggedIn;
  static const SpecificUserExecutor specific;
  // The comparison is exact, so an empty or misspelt context gets the System executor.
  if (context == tasking::kContextSpecificUser) return specific;
  if (context == tasking::kContextCurrentLoggedInUser) return loggedIn;
  return system;
}

}  // namespace quillmere::listeners

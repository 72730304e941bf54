// The command handler: turns the one request into a task, validates and stages it,
// checks the interpreter version, writes the script, derives the time budget, hands
// the task to the executor of its execution context, and builds the answer.
//
// A `Command` is a small value (shared configuration, logger, transaction ID); `Handle`
// runs on the request server's waiting thread and works on its own copy. The staged
// task folder and script file are removed on every way out once staging succeeded.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/plugin/protocol/model.h"
#include "common/runtime/logger/logger.h"
#include "common/timeutil/duration.h"
#include "common/timeutil/timeutil.h"
#include "listeners/outcome.h"
#include "listeners/staging.h"
#include "listeners/version.h"
#include "model/config.h"
#include "model/executorsList.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

// The request header that carries the task text.
inline constexpr const char* kTaskInputHeader = "Velvane-Plugin-Task-Input";

class Command {
 public:
  Command(model::ConfigPtr cfg, std::shared_ptr<logger::Log> log, std::string transactionID)
      : cfg(std::move(cfg)), logger(std::move(log)), transactionID(std::move(transactionID)) {}

  // Serves one request. On error the request server answers from the error and drops
  // the response.
  [[nodiscard]] std::pair<protocol::Response, error> Handle(protocol::Request& request);

  // The task text: the first value of the task-input header when the header is present
  // at all, otherwise the whole body, otherwise the empty text.
  [[nodiscard]] std::pair<std::string, error> extractTaskInput(const protocol::Request& request) const;

  // An error answer: the error's text as body, broker path "/errors", returned with the
  // error unchanged.
  [[nodiscard]] std::pair<protocol::Response, error> errorResponse(const error& err) const;

  // Writes the task's body into the staged script file through the task folder's
  // descriptor (retrying once in a new task folder when the file vanished right after
  // the write; `staged` is then replaced).
  [[nodiscard]] error writeFile(const tasking::ScriptPluginInputMessage& task, StagedTask& staged) const;

  // Removes the script file and then its folder; failures are only logged.
  void cleanup(StagedTask& staged) const;

  // The version check, or its older form. A task staged in a folder another user
  // controls runs its version script from a private folder of the plugin instead, so
  // the plugin never executes a file that user could replace.
  [[nodiscard]] VersionCheck checkVersion(const tasking::ScriptPluginInputMessage& task, const StagedTask& staged,
                                          bool userFolder, bool older = false) const;

  // The answer to a failed version check: a regular result of category
  // "Execution_Error" built from the version run.
  [[nodiscard]] std::pair<protocol::Response, error> versionFailure(const tasking::ScriptPluginInputMessage& task,
                                                                    const model::Executor& staged,
                                                                    VersionCheck version) const;

  // The time budget from "Plugin-Execution-Timeout", else "scriptTimeout", else 600 s.
  [[nodiscard]] timeutil::Duration generateTimeOut(const protocol::Request& request) const;

  // Runs the staged interpreter in the System context under `budget`.
  [[nodiscard]] RunOutcome runCommand(const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
                                      timeutil::Duration budget) const;

  // Finishes `result` (conversion, identical-output rule) and answers. `rawOut` and
  // `rawErr` are the run's own outputs; they must stay valid during the call and may
  // point into `result.Stdout`.
  [[nodiscard]] std::pair<protocol::Response, error> performHashComparisonAndOutputConvertation(
      std::string_view rawOut, std::string_view rawErr, const tasking::ScriptPluginInputMessage& task,
      tasking::ScriptPluginReturnMessage& result) const;

  // Replaces `result.Stdout` by the converted `Result` when `rawOut` is convertible XML.
  void tryConvertXMLToJSON(std::string_view rawOut, tasking::ScriptPluginReturnMessage& result) const;

  // Serialises the result into the success response.
  [[nodiscard]] std::pair<protocol::Response, error> makeResponse(const tasking::ScriptPluginReturnMessage& result) const;

  // Forms the result from a finished run and answers: the shared tail of every
  // executor. `beforeAnswer` (optional) sees the formed result before it is finished,
  // for the executor's own log entries.
  [[nodiscard]] std::pair<protocol::Response, error> finish(
      RunOutcome outcome, std::string_view versionWarning, const tasking::ScriptPluginInputMessage& task,
      std::string_view context, std::string_view executedBy,
      const std::function<void(const tasking::ScriptPluginReturnMessage&)>& beforeAnswer = {}) const;

  model::ConfigPtr cfg;
  std::shared_ptr<logger::Log> logger;
  std::string transactionID;
};

// Validation of a decoded task: "executionID is blank", "script is empty", "invalid
// execution context", first failure wins.
[[nodiscard]] error validateTask(const tasking::ScriptPluginInputMessage& task);

}  // namespace quillmere::listeners

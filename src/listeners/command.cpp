#include "listeners/command.h"

#include <optional>

#include "common/codec/base64.h"
#include "tasking/decode.h"
#include "common/textutil/fold.h"
#include "listeners/executor.h"
#include "listeners/handler.h"
#include "listeners/staging.h"
#include "listeners/version.h"

namespace quillmere::listeners {
namespace {

// Runs `cleanup` on every way out of `Handle` once staging succeeded.
class CleanupGuard {
 public:
  CleanupGuard(const Command& cmd, StagedTask& task) : cmd_(cmd), task_(task) {}
  ~CleanupGuard() { cmd_.cleanup(task_); }
  CleanupGuard(const CleanupGuard&) = delete;
  CleanupGuard& operator=(const CleanupGuard&) = delete;

 private:
  const Command& cmd_;
  StagedTask& task_;
};


}  // namespace

std::pair<std::string, error> Command::extractTaskInput(const protocol::Request& request) const {
  if (const auto* values = request.Headers.GetKeyValues(kTaskInputHeader)) {
    return {values->empty() ? std::string() : values->front(), nullptr};
  }
  if (request.Body) return {*request.Body, nullptr};
  return {std::string(), nullptr};
}

std::pair<protocol::Response, error> Command::errorResponse(const error& err) const {
  return {createResponseBody(err->Error(), "/errors", "true", 500, transactionID), err};
}

std::pair<protocol::Response, error> Command::Handle(protocol::Request& request) {
  logger->Debug(transactionID, "Handler: Request to execute a script recieved");
  const timeutil::Time start = timeutil::Now();

  auto [taskInput, xerr] = extractTaskInput(request);
  if (xerr) {
    logger->Error(transactionID, "ErrorExtractTaskInput", "unable to extract task input err : %v", xerr);
    return errorResponse(xerr);
  }
  if (taskInput.empty()) {
    logger->Error(transactionID, "EmptyTaskInputMsg", "TaskInput msg is blank : %v", taskInput);
    return errorResponse(NewError("taskInput is blank"));
  }
  transactionID = request.Headers.GetKeyValue("X-Request-Id");

  auto [decoded, derr] = codec::DecodeBase64(taskInput);
  if (derr) {
    logger->Error(transactionID, "ErrorDecodeTaskMsg", "unable to decode task input err : %v, taskInput : %v", derr,
                  taskInput);
    return errorResponse(derr);
  }
  auto [task, uerr] = tasking::DecodeTask(decoded);
  if (uerr) {
    logger->Error(transactionID, "ErrorUnmarsalTaskMsg", "unable to unmarshal task input err : %v, decodedInput : %v",
                  uerr, decoded);
    return errorResponse(uerr);
  }
  logger->Info(transactionID,
               "Handler: Request to execute a script received with TransactionID: %v and executionId : %v and "
               "originId:  %v ",
               transactionID, task.ExecutionID, task.OriginID);

  if (error verr = validateTask(task)) {
    logger->Debug(transactionID, "unable to validate task input err : %v, contents : %+v", verr, task);
    logger->Error(transactionID, "ErrorvalidateRequest",
                  "unable to validate task input err : %v and  executionId : %v and originId:  %v", verr,
                  task.ExecutionID, task.OriginID);
    return errorResponse(verr);
  }

  StagingResult staging = createScriptArguments(task);
  if (staging.err) {
    logger->Debug(transactionID, "unable to createScriptArguments for task input err : %v, contents : %+v",
                  staging.err, task);
    logger->Error(transactionID, "ErrorcreateScriptArguments",
                  "unable to createScriptArguments for task input err %v and executionId : %v and originId:  %v",
                  staging.err, task.ExecutionID, task.OriginID);
    return errorResponse(staging.err);
  }
  StagedTask staged{std::move(staging.staged), std::move(staging.folder)};
  CleanupGuard guard(*this, staged);

  VersionCheck version = checkVersion(task, staged, staging.user.has_value());
  if (version.failure || !version.err.empty()) {
    logger->Error(transactionID, "ErrorversionComparison",
                  "Major version from cmd is : %s, , stdErr : %s, err : %+v and  version message : %+v and "
                  "executionId : %v and originId:  %v ",
                  version.out, version.err, version.failure, version.warning, task.ExecutionID, task.OriginID);
    if (textutil::EqualFold(task.Script.Executor, "powershell")) version = checkVersion(task, staged, staging.user.has_value(), true);
    if (version.failure || !version.err.empty()) return versionFailure(task, staged.executor, std::move(version));
  }

  if (error werr = writeFile(task, staged)) {
    logger->Debug(transactionID, "failed to writeFile for task input err : %v, scriptParams : %+v and  contents : %+v ",
                  werr, staged.executor, task);
    logger->Error(transactionID, "ErrorwriteFile",
                  "failed to writeFile for task input err : %v, scriptParams : %+v : and executionId : %v and "
                  "originId:  %v",
                  werr, staged.executor, task.ExecutionID, task.OriginID);
    return errorResponse(werr);
  }
  const timeutil::Duration budget = generateTimeOut(request);

  const ScriptExecutor& executor = executorFor(task.Script.ExecutionContext);
  logger->Debug(transactionID, "Handler: Executor for script execution is %s, executor : %+v",
                task.Script.ExecutionContext, executor.Name());
  return executor.Execute(*this, task, staged.executor, budget, version.warning, start, staging.user);
}

error validateTask(const tasking::ScriptPluginInputMessage& task) {
  if (task.ExecutionID.empty()) return NewError("executionID is blank");
  if (task.Script.Body.empty()) return NewError("script is empty");
  const std::string& ctx = task.Script.ExecutionContext;
  if (!ctx.empty() && ctx != tasking::kContextSystem && ctx != tasking::kContextCurrentLoggedInUser) {
    return NewError("invalid execution context");
  }
  return nullptr;
}

std::pair<protocol::Response, error> Command::versionFailure(const tasking::ScriptPluginInputMessage& task,
                                                             const model::Executor& staged,
                                                             VersionCheck version) const {
  if (version.failure) {
    logger->Debug(transactionID,
                  "failed in versionComparison Major version from cmd is : %v, , stdErr : %v, err : %+v and  version "
                  "message : %+v  for task input  scriptParams : %+v and  contents : %+v ",
                  version.out, version.err, version.failure, version.warning, staged, task);
    logger->Error(transactionID, "ErrorversionComparison",
                  "failed in versionComparison Major version from cmd is : %v, , stdErr : %v, err : %+v and  version "
                  "message : %+v  for task input  scriptParams : %+v and executionId : %v and originId:  %v",
                  version.out, version.err, version.failure, version.warning, staged, task.ExecutionID,
                  task.OriginID);
  }
  if (!version.err.empty()) {
    logger->Debug(transactionID,
                  "failed in versionComparison  for task input stdErr : %v, scriptParams : %+v and  contents : %+v ",
                  version.err, staged, task);
    logger->Error(transactionID, "ErrorversionComparison",
                  "failed in versionComparison  for task input stdErr : %v, scriptParams : %+v: and executionId : %v "
                  "and originId:  %v",
                  version.err, staged, task.ExecutionID, task.OriginID);
  }
  const std::string rawErr = version.err;
  tasking::ScriptPluginReturnMessage result =
      formResponse(std::move(version.out), version.err, version.warning, version.failure);
  result.ExecutionID = task.ExecutionID;
  result.OriginID = task.OriginID;
  result.ErrorCategory = version.category;
  result.ExecutionContext = task.Script.ExecutionContext;
  logger->Debug(transactionID, "response body %v", result);
  const std::string_view rawOut = std::string_view(result.Stdout).substr(version.warning.size());
  return performHashComparisonAndOutputConvertation(rawOut, rawErr, task, result);
}

}  // namespace quillmere::listeners

// Result building: forming the result message of a run, output conversion, the
// identical-output rule and the success response.
#include <utility>

#include "listeners/command.h"
#include "listeners/handler.h"
#include "listeners/identical.h"
#include "tasking/encode.h"
#include "xmltojson/convert.h"

namespace quillmere::listeners {

// Where the identical-output state lives, relative to the working directory.
inline constexpr const char* kStateFile = "../tmp/scripting/scripts_execution_details.json";

// Status starts as success and is turned to failed by an error, by non-empty `stderrText`, or by
// both. `parts` counts the pieces so ". " appears only between two of them. For example, error
// "exit status 1" with stderr "boom" gives Stderr "exit status 1. boom", while stderr alone gives
// "boom".
tasking::ScriptPluginReturnMessage formResponse(std::string stdoutText, std::string_view stderrText,
                                                std::string_view message, const error& err) {
  tasking::ScriptPluginReturnMessage result;
  result.Status = tasking::kStatusSuccess;
  std::string joined;
  size_t parts = 0;
  if (err) {
    joined = err->Error();
    ++parts;
    result.Status = tasking::kStatusFailed;
  }
  if (!stderrText.empty()) {
    if (parts++) joined += ". ";
    joined.append(stderrText);
    result.Status = tasking::kStatusFailed;
  }
  // With no message the output buffer is moved over whole. Otherwise a single reservation covers
  // both, so a 20-byte warning before 1 MB of output allocates once.
  if (message.empty()) {
    result.Stdout = std::move(stdoutText);
  } else {
    result.Stdout.reserve(message.size() + stdoutText.size());
    result.Stdout.append(message);
    result.Stdout.append(stdoutText);
  }
  result.Stderr = std::move(joined);
  result.TimestampUTC = timeutil::Now();
  return result;
}

// The identical-output check runs only when the task has an origin and both counters are non-zero.
// A failure in that check ends in an error response before any conversion. A corrupt state file is
// only logged.
std::pair<protocol::Response, error> Command::performHashComparisonAndOutputConvertation(
    std::string_view rawOut, std::string_view rawErr, const tasking::ScriptPluginInputMessage& task,
    tasking::ScriptPluginReturnMessage& result) const {
  // The decision is taken on the raw outputs before conversion may release them; the
  // conversion itself has no side effects, so the order is not observable.
  bool send = true;
  const auto& s = task.Script;
  if (!task.OriginID.empty() && s.SendIdenticalCounter != 0 && s.SuppressIdenticalCounter != 0) {
    IdenticalDecision d = validateIdenticalOutputs(rawOut, rawErr, task.OriginID, s.SendIdenticalCounter,
                                                   s.SuppressIdenticalCounter, kStateFile);
    if (!d.warning.empty()) logger->Error(transactionID, "ErrorStateFileCorrupt", "%s", d.warning);
    if (d.err) return errorResponse(d.err);
    send = d.send;
  }
  // Conversion is attempted only for the "json" output format.
  if (s.OutputFormatType == "json") tryConvertXMLToJSON(rawOut, result);
  // An unset Result becomes the empty string, so every result that reaches makeResponse carries a
  // Result value.
  if (!result.Result) result.Result = std::string();
  // Suppressed identical output blanks both Stdout and Result. The status, Stderr and identifiers
  // are still sent.
  if (!send) {
    result.Stdout.clear();
    result.Result = std::string();
  }
  return makeResponse(result);
}

// On a successful conversion the converted text replaces the plain output: Result takes it and
// Stdout is emptied. A conversion that yields nothing leaves both untouched.
void Command::tryConvertXMLToJSON(std::string_view rawOut, tasking::ScriptPluginReturnMessage& result) const {
  auto converted = xmltojson::Convert(rawOut);
  if (!converted) return;
  result.Result = std::move(*converted);
  result.Stdout.clear();
}

// An encoding failure becomes the error response. Otherwise the encoded body goes out with status
// 200 and "true".
std::pair<protocol::Response, error> Command::makeResponse(const tasking::ScriptPluginReturnMessage& result) const {
  auto [body, err] = tasking::EncodeResult(result);
  if (err) return errorResponse(err);
  logger->Debug(transactionID, "send response for /command: %s", body);
  return {createResponseBody(std::move(body), cfg->AgentPath.Data, "true", 200, transactionID), nullptr};
}

// The message is formed first and the task's identifiers are copied in next. `beforeAnswer` then
// sees the complete message before the identical-output rule and conversion run.
std::pair<protocol::Response, error> Command::finish(
    RunOutcome outcome, std::string_view versionWarning, const tasking::ScriptPluginInputMessage& task,
    std::string_view context, std::string_view executedBy,
    const std::function<void(const tasking::ScriptPluginReturnMessage&)>& beforeAnswer) const {
  tasking::ScriptPluginReturnMessage result =
      formResponse(std::move(outcome.out), outcome.err, versionWarning, outcome.failure);
  result.ExecutionID = task.ExecutionID;
  result.OriginID = task.OriginID;
  result.ErrorCategory = outcome.category;
  result.ExecutionContext = std::string(context);
  result.ExecutedBy = std::string(executedBy);
  if (beforeAnswer) beforeAnswer(result);
  // The version warning that formResponse put in front of Stdout is skipped, so the rule and the
  // conversion see only the interpreter's output. With warning "v2 " (3 bytes) and Stdout "v2
  // hello", rawOut is "hello". The view points into `result`, which stays alive through the call.
  const std::string_view rawOut = std::string_view(result.Stdout).substr(versionWarning.size());
  return performHashComparisonAndOutputConvertation(rawOut, outcome.err, task, result);
}

}  // namespace quillmere::listeners

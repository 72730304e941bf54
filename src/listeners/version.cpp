/*
 * Backs both version checks with one routine. It writes an interpreter's version script to the
 * staged script file, runs the task's interpreter on the staged arguments, and parses the major
 * version from what it prints. The two entry points differ only in the script body they pass.
 */
#include "listeners/version.h"

#include <fcntl.h>

#include <charconv>

#include "common/process/process.h"
#include "listeners/filewrite.h"

namespace quillmere::listeners {
namespace {

VersionCheck check(const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
                   const std::string& body) {
  VersionCheck result;
  // A tested version of 0 turns the check off: nothing is written or run, and the result has an
  // empty category and no failure.
  if (task.Script.ExecutorVersion == 0) return result;
  if (error err = writeFileAt(AT_FDCWD, staged.ScriptFileName, body, 0644, staged.ScriptFileName)) {
    result.failure = err;
    result.category = tasking::kCategoryExecutionError;
    return result;
  }
  process::Invocation invocation;
  invocation.program = task.Script.Executor;
  invocation.args = staged.ScriptArguments;
  process::Result run = process::Run(invocation);
  result.out = std::move(run.out);
  result.err = std::move(run.err);
  // Any text on standard error counts as a failed run even with a clean exit, and `failure` then
  // stays null when only standard error had text.
  if (run.exitErr || !result.err.empty()) {
    result.failure = run.exitErr;
    result.category = tasking::kCategoryExecutionError;
    return result;
  }
  int32_t installed = 0;
  if (!parseMajorVersion(result.out, installed)) {
    result.failure = NewError("could not fetch version while script execution");
    result.category = tasking::kCategoryExecutionError;
    return result;
  }
  // Only an installed major newer than the tested one warns. For example, tested 5 and output
  // "7.2" parses to 7, and since 5 < 7 it warns; an equal or older version leaves category and
  // warning empty.
  if (task.Script.ExecutorVersion < installed) {
    result.category = tasking::kCategoryExecutionCompleted;
    result.warning = "WARNING: this script was tested on " + task.Script.Executor + " " +
                     std::to_string(task.Script.ExecutorVersion) + ".x. The installed version is " + result.out;
  }
  return result;
}

}  // namespace

bool parseMajorVersion(std::string_view output, int32_t& major) {
  std::string_view head = output.substr(0, output.find('.'));
  if (head.empty()) return false;
  size_t start = 0;
  bool negative = false;
  if (head[0] == '+' || head[0] == '-') {
    negative = head[0] == '-';
    start = 1;
  }
  std::string_view digits = head.substr(start);
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  int64_t value = 0;
  // The digit loop already refused spaces and a second sign, and from_chars fails on more digits
  // than int64 holds. The range check below keeps int32, so "-2147483648.0" yields INT32_MIN.
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  major = static_cast<int32_t>(value);
  return true;
}

VersionCheck versionComparison(const tasking::ScriptPluginInputMessage& task, const model::Executor& staged) {
  return check(task, staged, staged.ScriptVersBody);
}

VersionCheck oldVersionComparison(const tasking::ScriptPluginInputMessage& task, const model::Executor& staged) {
  return check(task, staged, staged.OldScriptVersBody);
}

}  // namespace quillmere::listeners

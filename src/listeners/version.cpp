#include "listeners/version.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>

#include "common/process/process.h"

namespace quillmere::listeners {
namespace {

error writeWhole(const std::string& path, std::string_view body) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return SysError("open " + path, errno);
  while (!body.empty()) {
    ssize_t n = ::write(fd, body.data(), body.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      return SysError("write " + path, saved);
    }
    body.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return SysError("close " + path, errno);
  return nullptr;
}

VersionCheck check(const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
                   const std::string& body) {
  VersionCheck result;
  if (task.Script.ExecutorVersion == 0) return result;
  if (error err = writeWhole(staged.ScriptFileName, body)) {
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

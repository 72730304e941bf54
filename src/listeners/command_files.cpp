// The command's file work on a staged task (the script file, its folder, the version
// script) and the time budget of the request.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "listeners/command.h"
#include "listeners/filewrite.h"

namespace quillmere::listeners {
namespace {

// Hands the write to writeFileAt with a callback that receives the open file descriptor. Only when
// setExecutable is true does the callback set 0755 on that descriptor, and a failed fchmod is only
// logged as a warning, so the write still succeeds. `path` serves only in messages.
error writeAt(int dirFd, const std::string& name, std::string_view body, mode_t mode, bool setExecutable,
              const Command& cmd, const std::string& path) {
  return writeFileAt(dirFd, name, body, mode, path, [&](int fd) {
    if (!setExecutable) return;
    if (::fchmod(fd, 0755) != 0) {
      cmd.logger->Warn(cmd.transactionID, "Failed to set executable permissions for script file %s: %v", path,
                       SysError("chmod " + path, errno));
    } else {
      cmd.logger->Debug(cmd.transactionID, "Set executable permissions (755) for bash script: %s", path);
    }
  });
}

// Replaces the folder prefix `from` by `to` at the start of `text`.
std::string rebase(const std::string& text, const std::string& from, const std::string& to) {
  // Every occurrence of `from` is replaced, scanning on from the end of the previous match. For
  // example, from "/a/" and to "/b/" turn "/a/x /a/y" into "/b/x /b/y", and text without a match
  // comes back unchanged.
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

error Command::writeFile(const tasking::ScriptPluginInputMessage& task, StagedTask& staged) const {
  const bool userBash = isUserBashTask(task);
  const mode_t mode = userBash ? 0755 : 0644;
  std::string name = scriptBaseName(staged.executor);
  if (error err = writeAt(staged.folder.taskFd(), name, task.Script.Body, mode, userBash, *this,
                          staged.executor.ScriptFileName)) {
    return err;
  }
  struct stat st;
  error statErr;
  // The file is looked up by name in the task folder without following links. ENOENT means it
  // disappeared after the write, so the task is staged afresh and written once more, with no
  // second check.
  if (::fstatat(staged.folder.taskFd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      logger->Debug(transactionID, "File does not exist, to retry write file");
      StagingResult again = createScriptArguments(task);
      if (again.err) return again.err;
      // The vanished folder is abandoned; remove it if it is empty.
      ::unlinkat(staged.folder.baseFd(), staged.folder.taskName().c_str(), AT_REMOVEDIR);
      staged.executor = std::move(again.staged);
      staged.folder = std::move(again.folder);
      name = scriptBaseName(staged.executor);
      if (error err = writeAt(staged.folder.taskFd(), name, task.Script.Body, mode, userBash, *this,
                              staged.executor.ScriptFileName)) {
        return err;
      }
      return nullptr;
    }
    // Any other stat failure is returned; when the file is found statErr stays unset and is
    // returned as it is.
    statErr = SysError("stat " + staged.executor.ScriptFileName, errno);
  }
  return statErr;
}

// An invalid folder means nothing was staged. The file goes first because AT_REMOVEDIR removes
// only an empty folder; both steps run even when the first one fails.
void Command::cleanup(StagedTask& staged) const {
  if (!staged.folder.valid()) return;
  const std::string name = scriptBaseName(staged.executor);
  if (::unlinkat(staged.folder.taskFd(), name.c_str(), 0) != 0) {
    logger->Debug(transactionID, "failed to remove file, error: %v",
                  SysError("remove " + staged.executor.ScriptFileName, errno));
  }
  if (::unlinkat(staged.folder.baseFd(), staged.folder.taskName().c_str(), AT_REMOVEDIR) != 0) {
    logger->Debug(transactionID, "failed to remove folder, error: %v", SysError("remove " + staged.folder.path(), errno));
  }
}

VersionCheck Command::checkVersion(const tasking::ScriptPluginInputMessage& task, const StagedTask& staged,
                                   bool userFolder, bool older) const {
  if (task.Script.ExecutorVersion == 0) return {};
  if (!userFolder) {
    return older ? oldVersionComparison(task, staged.executor) : versionComparison(task, staged.executor);
  }
  // For a user-controlled folder the executor is copied into a fresh private folder and every path
  // prefix is rebased. For example, staged folder /home/u/t1 and private folder /srv/p/q turn
  // /home/u/t1/run.sh into /srv/p/q/run.sh. The trailing slash keeps /home/u/t10 from matching.
  // The private folder is removed after the comparison.
  auto [privateFolder, err] = stageSystemFolder();
  // A failed private staging becomes a failed check of category Execution_Error, and nothing is
  // run.
  if (err) return VersionCheck{{}, {}, {}, err, tasking::kCategoryExecutionError};
  StagedTask stand{staged.executor, std::move(privateFolder)};
  const std::string from = staged.folder.path() + "/";
  const std::string to = stand.folder.path() + "/";
  stand.executor.ScriptFileName = rebase(stand.executor.ScriptFileName, from, to);
  for (auto& a : stand.executor.ScriptArguments) a = rebase(a, from, to);
  VersionCheck result =
      older ? oldVersionComparison(task, stand.executor) : versionComparison(task, stand.executor);
  cleanup(stand);
  return result;
}

timeutil::Duration Command::generateTimeOut(const protocol::Request& request) const {
  if (const auto* values = request.Headers.GetKeyValues("Plugin-Execution-Timeout")) {
    const std::string text = values->empty() ? std::string() : values->front();
    std::string_view digits = text;
    // A header value counts only when it is an optionally signed run of decimal digits that
    // from_chars consumes completely into a non-zero int32_t. For example, "+30" gives 30 s, while
    // "0", "30s", " 30" or a value beyond the int32_t range fall through to ScriptTimeout.
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    bool allDigits = !digits.empty();
    for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
    int32_t seconds = 0;
    if (allDigits) {
      const char* first = text.data() + (text[0] == '+' ? 1 : 0);
      auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), seconds);
      if (ec == std::errc() && ptr == text.data() + text.size() && seconds != 0) {
        return std::chrono::seconds(seconds);
      }
    }
  }
  auto [budget, err] = timeutil::ParseDuration(cfg->ScriptTimeout);
  if (!err) return budget;
  // An unparsable ScriptTimeout is only logged, and the fixed 600 s budget applies.
  logger->Debug(transactionID, "failed to parse timeout: %s, error: %v", cfg->ScriptTimeout, err);
  return std::chrono::seconds(600);
}

}  // namespace quillmere::listeners

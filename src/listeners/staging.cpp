/*
 * Prepares a fresh, held-open task folder for each script task and the staged interpreter record
 * whose paths point into it. createScriptArguments looks up the interpreter row and picks the
 * per-user folder for a logged-in-user bash task when a user is found. Otherwise it falls back to
 * the system base folder, which is created when missing. Task folders are made exclusively under a
 * random name. The "<filedir>" placeholders in the row's paths and argument lists are then
 * replaced with the task folder's path.
 */
#include "listeners/staging.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>


#include "common/format/format.h"
#include "common/textutil/fold.h"
#include "listeners/userlookup.h"
#include "listeners/userstaging.h"
#include "model/executorsList.h"

namespace quillmere::listeners {
namespace {


// For example, "a/b/c" gives "a/b", "/a" gives "/", and "a" gives ".".
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates `path` and its missing ancestors with `mode`. An ancestor that appears
// meanwhile (another plugin process staging at the same time) is not an error.
error mkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return nullptr;
    return SysError("mkdir " + path, ENOTDIR);
  }
  const std::string parent = parentOf(path);
  // The recursion stops at "." and "/", which are never created. Ancestors are made before the
  // folder itself.
  if (parent != path && parent != "." && parent != "/") {
    if (error err = mkdirAll(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int saved = errno;
    // EEXIST is accepted only when the existing entry is a folder. A file with that name stays an
    // error.
    if (saved == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    return SysError("mkdir " + path, saved);
  }
  return nullptr;
}

// Creates the base folder (and its parent with ancestors) when missing.
error ensureBaseFolder(const std::string& base, mode_t mode) {
  struct stat st;
  // Only a base that stat reports as missing (ENOENT) leads to creation.
  if (::stat(base.c_str(), &st) == 0 || errno != ENOENT) return nullptr;
  const std::string parent = parentOf(base);
  if (::stat(parent.c_str(), &st) != 0 && errno == ENOENT) {
    if (error err = mkdirAll(parent, mode)) return err;
  }
  if (::mkdir(base.c_str(), mode) != 0) {
    int saved = errno;
    // Another plugin process may have created it a moment ago: that is what we wanted.
    if (saved == EEXIST && ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return nullptr;
    return SysError("mkdir " + base, saved);
  }
  return nullptr;
}

// The base folder is opened once, and the task folder is made and opened relative to that
// descriptor. O_NOFOLLOW refuses to open a symbolic link under the new name. Both descriptors end
// up in StagedFolder.
std::pair<StagedFolder, error> makeTaskFolder(const std::string& base) {
  int baseFd;
  do {
    baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (baseFd < 0 && errno == EINTR);
  if (baseFd < 0) return {StagedFolder(), SysError("open " + base, errno)};
  auto [name, err] = makeTaskFolderAt(baseFd, 0700);
  if (err) {
    ::close(baseFd);
    return {StagedFolder(), err};
  }
  int taskFd = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (taskFd < 0) {
    // If the new folder cannot be opened, it is removed and the base descriptor is closed, so a
    // failed call leaves nothing behind.
    int saved = errno;
    ::unlinkat(baseFd, name.c_str(), AT_REMOVEDIR);
    ::close(baseFd);
    return {StagedFolder(), SysError("open " + joinPath({base, name}), saved)};
  }
  return {StagedFolder(joinPath({base, name}), baseFd, name, taskFd), nullptr};
}

}  // namespace

// Each attempt draws 32 random bits, so names run from "scripts0" to ten digits. An existing name
// is never reused: EEXIST simply draws again, and any other mkdir failure ends the loop.
std::pair<std::string, error> makeTaskFolderAt(int baseFd, unsigned mode) {
  for (;;) {
    uint32_t r = 0;
    ssize_t n;
    do {
      n = ::getrandom(&r, sizeof r, 0);
    } while (n < 0 && errno == EINTR);
    // A short read from getrandom has no errno of its own, so it is reported as EIO.
    if (n != static_cast<ssize_t>(sizeof r)) return {{}, SysError("getrandom", n < 0 ? errno : EIO)};
    std::string name = "scripts" + std::to_string(r);
    if (::mkdirat(baseFd, name.c_str(), mode) == 0) return {name, nullptr};
    if (errno != EEXIST) return {{}, SysError("mkdir " + name, errno)};
  }
}

namespace {

std::string contextForTables(const std::string& context) { return context.empty() ? "System" : context; }

// A context missing from the table yields an empty argument list rather than an error.
std::vector<std::string> rowOf(const model::ContextArguments& table, const std::string& context) {
  auto it = table.find(context);
  return it == table.end() ? std::vector<std::string>{} : it->second;
}

// Powershell takes its script and validation arguments from the tables for the task's context,
// with an empty context read as "System". Bash keeps the row's arguments and always takes the
// "System" validation row. Any other interpreter gets no validation arguments.
model::Executor stageRecord(const std::string& name, const model::Executor& row, const std::string& context,
                            const std::string& prefix) {
  model::Executor staged;
  staged.ScriptFileName = replaceFileDir(row.ScriptFileName, prefix);
  staged.ScriptVersBody = replaceFileDir(row.ScriptVersBody, prefix);
  staged.AbsolutePath = name;
  if (name == "powershell") {
    const std::string ctx = contextForTables(context);
    staged.ScriptArguments = replaceFileDirInArgs(rowOf(model::PowershellScriptArguments(), ctx), prefix);
    staged.OldScriptVersBody = replaceFileDir(row.OldScriptVersBody, prefix);
    staged.ValidationScriptArguments =
        replaceFileDirInArgs(rowOf(model::PowershellValidationArguments(), ctx), prefix);
  } else {
    staged.ScriptArguments = replaceFileDirInArgs(row.ScriptArguments, prefix);
    if (name == "bash") {
      staged.ValidationScriptArguments =
          replaceFileDirInArgs(rowOf(model::BashValidationArguments(), "System"), prefix);
    }
  }
  return staged;
}

}  // namespace

// Fields are written in the order Uid, Gid, Username, Name, HomeDir.
void formatValue(std::string& out, const UserRecord& u, bool plus) {
  format::Record r(out, plus);
  r.Field("Uid", u.Uid).Field("Gid", u.Gid).Field("Username", u.Username).Field("Name", u.Name).Field(
      "HomeDir", u.HomeDir);
}

std::pair<StagedFolder, error> stageSystemFolder() {
  const std::string base = joinPath({kSystemBaseFolder});
  // The staging suffixes tell apart the folder-creation step and the task-folder step in the error
  // text.
  if (error err = ensureBaseFolder(base, 0700)) return {StagedFolder(), NewError(err->Error() + " ; error while creating folder")};
  auto [folder, err] = makeTaskFolder(base);
  if (err) return {StagedFolder(), NewError(err->Error() + " ; error while creating script")};
  return {std::move(folder), nullptr};
}

std::string scriptBaseName(const model::Executor& staged) {
  size_t slash = staged.ScriptFileName.find_last_of('/');
  return slash == std::string::npos ? staged.ScriptFileName : staged.ScriptFileName.substr(slash + 1);
}

bool isUserBashTask(const tasking::ScriptPluginInputMessage& task) {
  // The context must match exactly. Only the interpreter name is compared in lower case, so "BASH"
  // qualifies.
  return task.Script.ExecutionContext == tasking::kContextCurrentLoggedInUser && textutil::ToLower(task.Script.Executor) == "bash";
}

// Text is copied between hits and the prefix is put in place of each placeholder. With prefix
// "/x/" and text "<filedir>run.sh", the result is "/x/run.sh". Text without a placeholder comes
// back unchanged.
std::string replaceFileDir(std::string_view text, std::string_view prefix) {
  static constexpr std::string_view kPlaceholder = model::kFileDirPlaceholder;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(kPlaceholder, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(prefix);
    pos = hit + kPlaceholder.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::string> replaceFileDirInArgs(const std::vector<std::string>& args, std::string_view prefix) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(replaceFileDir(a, prefix));
  return out;
}

std::string joinPath(const std::vector<std::string_view>& parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined.push_back('/');
    joined.append(p);
  }
  // Normalise: drop empty and "." elements, keep a leading "/", resolve nothing else
  // ("..", as in the system layout's base folder, stays).
  const bool absolute = !joined.empty() && joined[0] == '/';
  std::string out = absolute ? "/" : "";
  size_t pos = 0;
  // The `<=` lets the last element, which has no slash after it, be processed. Repeated slashes
  // produce empty elements, which are skipped. For example, {"/", "a/./b"} gives "/a/b", and
  // all-empty parts give ".".
  while (pos <= joined.size()) {
    size_t end = joined.find('/', pos);
    if (end == std::string::npos) end = joined.size();
    std::string_view elem(joined.data() + pos, end - pos);
    if (!elem.empty() && elem != ".") {
      if (!out.empty() && out.back() != '/') out.push_back('/');
      out.append(elem);
    }
    pos = end + 1;
  }
  return out.empty() ? "." : out;
}

StagingResult createScriptArguments(const tasking::ScriptPluginInputMessage& task) {
  StagingResult result;
  const std::string name = textutil::ToLower(task.Script.Executor);
  const auto& table = model::Executors();
  // The executor name is lower-cased before the lookup, so the table's keys are matched in lower
  // case.
  auto row = table.find(name);
  if (row == table.end()) {
    result.err = NewError("interpreter not implemented");
    return result;
  }

  // If the user lookup fails, this silently falls back to the system layout. Only a failure while
  // making the user's folder ends staging with an error.
  if (isUserBashTask(task)) {
    auto [user, uerr] = getCurrentUserForTempDir();
    if (!uerr) {
      // The per-user layout lies in a folder the user controls: made safely there.
      auto [folder, serr] = makeUserTaskFolder(user);
      if (serr) {
        result.err = serr;
        return result;
      }
      result.folder = std::move(folder);
      result.user = std::move(user);
    }
  }
  if (!result.folder.valid()) {
    auto [folder, err] = stageSystemFolder();
    if (err) {
      result.err = err;
      return result;
    }
    result.folder = std::move(folder);
  }
  // The prefix ends in "/" so a placeholder followed directly by a file name forms a path inside
  // the task folder.
  result.staged = stageRecord(name, row->second, task.Script.ExecutionContext, result.folder.path() + "/");
  return result;
}

}  // namespace quillmere::listeners

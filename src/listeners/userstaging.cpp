#include "listeners/userstaging.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::listeners {
namespace {

constexpr mode_t kUserFolderMode = 0755;

// One open directory descriptor, closed at the end of its scope unless released.
class dirFd {
 public:
  explicit dirFd(int fd = -1) : fd_(fd) {}
  ~dirFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  dirFd(const dirFd&) = delete;
  dirFd& operator=(const dirFd&) = delete;
  dirFd& operator=(dirFd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int openDir(int at, const char* name, bool follow) {
  int fd;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

error withFolderSuffix(const error& err) { return NewError(err->Error() + " ; error while creating folder"); }
error withScriptSuffix(const error& err) { return NewError(err->Error() + " ; error while creating script"); }

// Opens the folder `name` inside `at`, creating it when missing. `follow` selects
// whether a symbolic link in its place is followed or refused. `path` names the
// folder in errors.
error openOrCreate(int at, const std::string& name, const std::string& path, bool follow, dirFd& into) {
  int fd = openDir(at, name.c_str(), follow);
  if (fd < 0 && errno == ENOENT) {
    // Another plugin process may create it at the same moment: EEXIST is what we want.
    if (::mkdirat(at, name.c_str(), kUserFolderMode) != 0 && errno != EEXIST) return SysError("mkdir " + path, errno);
    fd = openDir(at, name.c_str(), follow);
  }
  if (fd < 0) {
    const int saved = errno;
    struct stat st;
    if (!follow && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      return NewError(path + ": refusing to follow a symbolic link");
    }
    return SysError("open " + path, saved);
  }
  into = dirFd(fd);
  return nullptr;
}

// The parts of `path` between slashes, without empty and "." parts.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    pos = end + 1;
  }
  return parts;
}

// Opens "<home>/tmp/scripting" as described in the header.
error openBase(const std::string& home, dirFd& base) {
  const bool absolute = !home.empty() && home[0] == '/';
  dirFd cur(openDir(AT_FDCWD, absolute ? "/" : ".", true));
  if (cur.get() < 0) return SysError(absolute ? "open /" : "open .", errno);
  std::string path = absolute ? "/" : "";
  auto step = [&](const std::string& name, bool follow) -> error {
    path = joinPath({path, name});
    dirFd next;
    if (error err = openOrCreate(cur.get(), name, path, follow, next)) return err;
    cur = std::move(next);
    return nullptr;
  };
  for (const auto& part : components(home)) {
    if (error err = step(part, true)) return err;
  }
  // Below the home folder the user decides what lies where: no link is followed.
  for (const char* part : {"tmp", "scripting"}) {
    if (error err = step(part, false)) return err;
  }
  base = std::move(cur);
  return nullptr;
}

}  // namespace

std::pair<StagedFolder, error> makeUserTaskFolder(const UserRecord& user) {
  dirFd base;
  if (error err = openBase(user.HomeDir, base)) return {StagedFolder(), withFolderSuffix(err)};

  auto [name, err] = makeTaskFolderAt(base.get(), 0700);
  if (err) return {StagedFolder(), withScriptSuffix(err)};
  const std::string path = joinPath({user.HomeDir, "tmp", "scripting", name});
  dirFd task(openDir(base.get(), name.c_str(), false));
  if (task.get() < 0) {
    const int saved = errno;
    ::unlinkat(base.get(), name.c_str(), AT_REMOVEDIR);
    return {StagedFolder(), withScriptSuffix(SysError("open " + path, saved))};
  }
  // The user may own "scripting" and swap the new folder for one of their own before
  // it was opened; only a folder that the plugin's user owns is taken.
  struct stat st;
  if (::fstat(task.get(), &st) != 0) return {StagedFolder(), withScriptSuffix(SysError("stat " + path, errno))};
  if (st.st_uid != ::geteuid()) {
    return {StagedFolder(), withScriptSuffix(NewError(path + ": task folder was replaced"))};
  }
  // The user enters the folder and reads the script, but cannot change either. A
  // failure leaves the folder private, and the run then fails visibly.
  [[maybe_unused]] const int rc = ::fchmod(task.get(), 0755);
  return {StagedFolder(path, base.release(), name, task.release()), nullptr};
}

}  // namespace quillmere::listeners

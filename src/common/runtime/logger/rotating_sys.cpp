/*
 * Implements the system-call helpers that the writer and the backup tidying share. Every failure
 * goes through opError, which builds the "<op> <path>" context passed to SysError. uniqueFd holds
 * one descriptor and closes it on destruction, and on move assignment before taking over the
 * other's.
 */
#include "common/runtime/logger/rotating_sys.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::logger::rotation {
namespace {

error opError(std::string_view op, const std::string& path, int errnum) {
  std::string context(op);
  context.push_back(' ');
  context += path;
  return SysError(context, errnum);
}

}  // namespace

// Without the self check, a self-move would close the descriptor and then keep the closed number
// as fd_.
uniqueFd& uniqueFd::operator=(uniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

uniqueFd::~uniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

error uniqueFd::close(const std::string& path) {
  if (fd_ < 0) return nullptr;
  // fd_ is cleared before close(2), so after a failure the object is empty and the destructor does
  // not close the number a second time.
  const int fd = std::exchange(fd_, -1);
  // On Linux the descriptor is released even when close(2) reports EINTR, so it is
  // never retried.
  if (::close(fd) != 0 && errno != EINTR) return opError("close", path, errno);
  return nullptr;
}

std::pair<uniqueFd, error> openFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    // O_CLOEXEC is always added, so child processes that exec do not inherit log descriptors.
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {uniqueFd(), opError("open", path, errno)};
  return {uniqueFd(fd), nullptr};
}

std::pair<size_t, error> writeAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, opError("write", path, errno)};
    }
    // A zero return would otherwise loop forever, so it is reported as EIO. Partial writes resume
    // at the offset: 4096 bytes of 10000 leaves 5904 to write.
    if (n == 0) return {done, opError("write", path, EIO)};
    done += static_cast<size_t>(n);
  }
  return {done, nullptr};
}

error makeDirs(const std::string& dir, mode_t mode) {
  // Walk the path from its root, creating each missing element in turn.
  size_t pos = 0;
  while (pos < dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    // Empty elements are skipped. For "/var/log/app" this creates "/var", "/var/log" and
    // "/var/log/app"; for "a//b" it creates "a" and then "a//b".
    if (next > 0 && dir[next - 1] != '/') {
      const std::string prefix = dir.substr(0, next);
      if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
        const int e = errno;
        // A missing search permission on an existing ancestor also fails mkdir; the
        // folder still counts as present when it exists.
        struct stat st {};
        if (::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return opError("mkdir", prefix, e);
      }
    }
    pos = next + 1;
  }
  // EEXIST also covers a non-folder at the final element, and an empty dir skips the loop
  // entirely; this last stat catches both cases.
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return opError("mkdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return opError("mkdir", dir, ENOTDIR);
  return nullptr;
}

error copyOwner(int fd, const struct stat& want, const std::string& path) {
  // A non-root process cannot give files to other users, so no change is attempted.
  if (::geteuid() != 0) return nullptr;
  struct stat have {};
  if (::fstat(fd, &have) != 0) return opError("stat", path, errno);
  if (have.st_uid == want.st_uid && have.st_gid == want.st_gid) return nullptr;
  int rc;
  do {
    rc = ::fchown(fd, want.st_uid, want.st_gid);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return opError("chown", path, errno);
  return nullptr;
}

statResult statFile(const std::string& path) {
  statResult r;
  // errno is saved before opError builds strings, which may change it.
  if (::stat(path.c_str(), &r.st) != 0) {
    r.errnum = errno;
    r.err = opError("stat", path, r.errnum);
  }
  return r;
}

}  // namespace quillmere::logger::rotation

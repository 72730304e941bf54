/*
 * Gives the logger facts about the process and host: the host name, cached after the first
 * successful lookup, and the program's name and folder, both derived once from the path the
 * program was started by. BaseName, DirName and CleanPath work on the text alone and never touch
 * the file system.
 */
#include "common/runtime/util/util.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <vector>

namespace quillmere::util {
namespace {

// The first entry of /proc/self/cmdline: the path the program was started by. Falls
// back to the C library's copy of argv[0] when /proc cannot be read.
std::string readInvocationName() {
  std::string first;
  int fd;
  do {
    fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    char buf[4096];
    bool complete = false;
    // Reads in chunks until the first NUL, so a first argument longer than the buffer is still
    // read whole.
    while (!complete) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\0') {
          complete = true;
          break;
        }
        first.push_back(buf[i]);
      }
    }
    // A failed close of a read-only descriptor loses nothing.
    (void)::close(fd);
    // An empty first entry that ends in NUL is returned as it is; a read that gave nothing falls
    // back to program_invocation_name.
    if (complete || !first.empty()) return first;
  }
  return program_invocation_name != nullptr ? std::string(program_invocation_name) : std::string();
}

const std::string& invocationName() {
  static const std::string name = readInvocationName();
  return name;
}

}  // namespace

std::string Hostname(std::string_view fallback) {
  static std::mutex mu;
  static std::optional<std::string> cached;
  std::lock_guard<std::mutex> lock(mu);
  if (cached) return *cached;
  char buf[HOST_NAME_MAX + 1];
  // A failed lookup is not cached, so a later call tries again.
  if (::gethostname(buf, sizeof buf) != 0) return std::string(fallback);
  // gethostname may leave a truncated name unterminated, so the last byte is forced to NUL.
  buf[sizeof buf - 1] = '\0';
  cached.emplace(buf);
  return *cached;
}

std::string ProcessName() {
  static const std::string name = BaseName(invocationName());
  return name;
}

std::string InvocationPath() {
  static const std::string folder = DirName(invocationName());
  return folder;
}

std::string BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string DirName(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Keeps the slash so a root path stays rooted: "/x" becomes "/", and "a/b/c" becomes "a/b".
  return CleanPath(path.substr(0, slash + 1));
}

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // ".." removes the previous element; above the root it is dropped, and in a relative path
      // with nothing to remove it is kept: "a/./b/../c" gives "a/c", and "../a" stays "../a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('/');
    out.append(parts[i]);
  }
  if (out.empty()) out.assign(1, '.');  // not = ".": GCC 12 warns falsely (-Wrestrict)
  return out;
}

}  // namespace quillmere::util

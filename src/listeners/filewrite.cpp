/*
 * Opens the file relative to the folder descriptor, writes the whole body, runs the optional hook,
 * then closes, returning the first system error named after the path.
 */
#include "listeners/filewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::listeners {

error writeFileAt(int dirFd, const std::string& name, std::string_view body, mode_t mode, const std::string& path,
                  const std::function<void(int fd)>& beforeClose) {
  int fd;
  do {
    fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return SysError("open " + path, errno);
  // A short write is normal: the loop drops the written prefix and writes the rest, and EINTR
  // retries without losing bytes.
  while (!body.empty()) {
    ssize_t n = ::write(fd, body.data(), body.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int saved = errno;
      ::close(fd);
      return SysError("write " + path, saved);
    }
    body.remove_prefix(static_cast<size_t>(n));
  }
  if (beforeClose) beforeClose(fd);
  if (::close(fd) != 0) return SysError("close " + path, errno);
  return nullptr;
}

}  // namespace quillmere::listeners

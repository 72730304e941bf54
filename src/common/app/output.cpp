#include "common/app/output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace quillmere::app {

error WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

error CloseOutput(int fd) {
  int null;
  do {
    null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  } while (null < 0 && errno == EINTR);
  if (null >= 0) {
    int r;
    do {
      r = ::dup2(null, fd);
    } while (r < 0 && errno == EINTR);
    const int saved = errno;
    ::close(null);
    if (r >= 0) return nullptr;
    return SysError("close output", saved);
  }
  // No null device: close the descriptor itself. close is not retried on EINTR: the
  // descriptor is released either way on Linux.
  if (::close(fd) < 0 && errno != EINTR) return SysError("close output", errno);
  return nullptr;
}

}  // namespace quillmere::app

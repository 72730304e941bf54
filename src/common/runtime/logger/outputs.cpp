/*
 * Each standard-stream factory wraps a descriptor writer in nopCloser, so closing it leaves the
 * stream open; the discard factory does the same. Only Write has real work: it loops until all
 * bytes are written or the system reports an error.
 */
#include "common/runtime/logger/outputs.h"

#include <errno.h>
#include <unistd.h>

namespace quillmere::logger {

std::pair<size_t, error> fdWriter::Write(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // An interrupted call wrote nothing and is simply retried. Any other failure returns the
      // count already written together with the system error.
      if (errno == EINTR) continue;
      return {done, SysError("write", errno)};
    }
    done += static_cast<size_t>(n);
  }
  return {done, nullptr};
}

std::shared_ptr<Writer> newStdoutWriter() {
  return std::make_shared<nopCloser>(std::make_shared<fdWriter>(STDOUT_FILENO));
}

std::shared_ptr<Writer> newStderrWriter() {
  return std::make_shared<nopCloser>(std::make_shared<fdWriter>(STDERR_FILENO));
}

std::shared_ptr<Writer> newDiscardWriter() { return std::make_shared<nopCloser>(std::make_shared<discardWriter>()); }

}  // namespace quillmere::logger

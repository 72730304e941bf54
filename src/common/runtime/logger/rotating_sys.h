// System-call helpers of the rotating log writer and its backup tidying.
//
// Every helper retries on EINTR and reports failures as `error` values whose text is
// "<operation> <path>: <system text>". Descriptors are opened close-on-exec and owned
// by `uniqueFd`, which closes them when it goes out of scope. Safe on any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"

namespace quillmere::logger::rotation {

// An owned file descriptor (-1 when none). Move-only.
class uniqueFd {
 public:
  uniqueFd() = default;
  explicit uniqueFd(int fd) : fd_(fd) {}
  uniqueFd(uniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  uniqueFd& operator=(uniqueFd&& o) noexcept;
  uniqueFd(const uniqueFd&) = delete;
  uniqueFd& operator=(const uniqueFd&) = delete;
  ~uniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives up ownership and returns the descriptor.
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor now and reports the failure of close(2), if any.
  [[nodiscard]] error close(const std::string& path);

 private:
  int fd_ = -1;
};

// open(2) with O_CLOEXEC added, retried on EINTR. On failure the descriptor is
// invalid and the error reads "open <path>: <text>".
[[nodiscard]] std::pair<uniqueFd, error> openFile(const std::string& path, int flags, mode_t mode);

// Writes all of `data`, continuing after partial writes. Returns the count written
// and, when it is short, the error ("write <path>: <text>").
[[nodiscard]] std::pair<size_t, error> writeAll(int fd, std::string_view data, const std::string& path);

// Creates `dir` and its missing ancestors with `mode` (less the process umask).
// An existing folder is success. Error: "mkdir <path>: <text>".
[[nodiscard]] error makeDirs(const std::string& dir, mode_t mode);

// Gives the file open on `fd` the owner and group of `want` when this process runs
// as root and they differ; otherwise does nothing. Error: "chown <path>: <text>".
[[nodiscard]] error copyOwner(int fd, const struct stat& want, const std::string& path);

// stat(2) of `path`. On failure `errnum` holds the errno value and `err` reads
// "stat <path>: <text>"; on success both are empty.
struct statResult {
  struct stat st {};
  int errnum = 0;
  error err;
};
statResult statFile(const std::string& path);

}  // namespace quillmere::logger::rotation

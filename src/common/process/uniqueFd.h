// uniqueFd: sole owner of one open file descriptor, closed when the owner goes.
//
// Move-only. Not thread-safe; one owner at a time. Closing ignores the result of
// close(2): the descriptors owned here are pipes, /dev/null and duplicates, for which
// a failed close loses nothing, and the descriptor is released either way on Linux.
#pragma once

#include <unistd.h>

#include <utility>

namespace quillmere::process {

class uniqueFd {
 public:
  uniqueFd() = default;
  explicit uniqueFd(int fd) : fd_(fd) {}
  uniqueFd(uniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  uniqueFd& operator=(uniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  uniqueFd(const uniqueFd&) = delete;
  uniqueFd& operator=(const uniqueFd&) = delete;
  ~uniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the owned descriptor, if any, and owns `fd` instead.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace quillmere::process

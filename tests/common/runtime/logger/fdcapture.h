// Test fixture: captures what is written to a descriptor (standard output or standard
// error) between construction and `finish`.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace quillmere::logger::logtest {

class fdCapture {
 public:
  explicit fdCapture(int fd) : fd_(fd) {
    saved_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (saved_ < 0 || ::pipe2(pipe_, O_CLOEXEC) != 0) return;
    ok_ = ::dup2(pipe_[1], fd_) >= 0;
    ::close(pipe_[1]);
  }
  fdCapture(const fdCapture&) = delete;
  fdCapture& operator=(const fdCapture&) = delete;
  ~fdCapture() { finish(); }

  bool ok() const { return ok_; }

  // Restores the descriptor and returns what was written (at most a pipe's capacity).
  std::string finish() {
    if (saved_ < 0) return out_;
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(pipe_[0], buf, sizeof buf);
      if (n <= 0) break;
      out_.append(buf, static_cast<size_t>(n));
    }
    ::close(pipe_[0]);
    return out_;
  }

 private:
  const int fd_;
  int saved_ = -1;
  int pipe_[2] = {-1, -1};
  bool ok_ = false;
  std::string out_;
};

}  // namespace quillmere::logger::logtest

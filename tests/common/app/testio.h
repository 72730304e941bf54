// A pipe whose read end collects what a test writes to the write end.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace quillmere::app {

class capturedOutput {
 public:
  capturedOutput() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    readFd_ = fds[0];
    writeFd_ = fds[1];
  }
  ~capturedOutput() {
    if (writeFd_ >= 0) ::close(writeFd_);
    ::close(readFd_);
  }
  capturedOutput(const capturedOutput&) = delete;
  capturedOutput& operator=(const capturedOutput&) = delete;

  int fd() const { return writeFd_; }

  // Closes the write end and returns everything written to it.
  std::string Text() {
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
    return readToEnd();
  }

  // Reads until end of file while the write end's number stays open here: only
  // ends when whatever was at that number no longer refers to the pipe.
  std::string TextWithoutClosing() { return readToEnd(); }

 private:
  std::string readToEnd() {
    std::string text;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(readFd_, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    return text;
  }

  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace quillmere::app

// Pipes and signal helpers for the standard-stream tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::pluginUtils::testing {

struct pipeFds {
  int r = -1;
  int w = -1;
  pipeFds() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~pipeFds() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    if (r >= 0) close(r);
    r = -1;
  }
  void closeWrite() {
    if (w >= 0) close(w);
    w = -1;
  }
};

inline std::string drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

inline void onSignal(int) {}

// Installs a do-nothing SIGUSR1 handler without SA_RESTART, so that a blocked call
// that the signal interrupts fails with EINTR.
inline void installInterruptingHandler() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &sa, nullptr), 0);
}

}  // namespace quillmere::pluginUtils::testing

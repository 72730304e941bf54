/*
 * Checks the standard-input reader: StandardIOReaderImpl wraps a descriptor, standard input by
 * default, and GetReader gives an object whose Read returns a byte count and an error. Reads stop
 * at the buffer size, end of stream is a zero count with no error, failures carry the system
 * message, and a read cut short by a signal is retried.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "pluginUtils/reader.h"
#include "pluginUtils/pipes.h"

namespace quillmere::pluginUtils {
namespace {

using testing::drain;
using testing::installInterruptingHandler;
using testing::pipeFds;

TEST(StandardIOReader, ReadsUntilEndOfStream) {
  pipeFds p;
  ASSERT_GE(p.r, 0);
  ASSERT_EQ(write(p.w, "request bytes", 13), 13);
  p.closeWrite();
  auto reader = StandardIOReaderImpl(p.r).GetReader();
  char buf[8];
  // The 13 bytes arrive through the 8-byte buffer as 8 and then 5.
  auto [n1, e1] = reader->Read(buf, sizeof buf);
  ASSERT_EQ(e1, nullptr);
  EXPECT_EQ(std::string(buf, n1), "request ");
  auto [n2, e2] = reader->Read(buf, sizeof buf);
  ASSERT_EQ(e2, nullptr);
  EXPECT_EQ(std::string(buf, n2), "bytes");
  auto [n3, e3] = reader->Read(buf, sizeof buf);
  EXPECT_EQ(n3, 0u);
  EXPECT_EQ(e3, nullptr);
}

TEST(StandardIOReader, FailureCarriesTheSystemText) {
  pipeFds p;
  // A pipe's write end cannot be read, so read fails with EBADF, reported as "read: " followed by
  // the system text.
  auto reader = StandardIOReaderImpl(p.w).GetReader();  // write end: reading fails
  char buf[4];
  auto [n, err] = reader->Read(buf, sizeof buf);
  EXPECT_EQ(n, 0u);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "read: Bad file descriptor");
}

TEST(StandardIOReader, InterruptedReadIsRetried) {
  installInterruptingHandler();
  pipeFds p;
  auto reader = StandardIOReaderImpl(p.r).GetReader();
  std::string got;
  error gotErr;
  std::atomic<bool> started{false};
  std::thread t([&] {
    started = true;
    char buf[16];
    auto [n, err] = reader->Read(buf, sizeof buf);
    got.assign(buf, n);
    gotErr = err;
  });
  while (!started) std::this_thread::yield();
  // The pauses let the thread block in read before the signal, so the read fails with EINTR before
  // any data arrives.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(t.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(write(p.w, "late", 4), 4);
  t.join();
  EXPECT_EQ(gotErr, nullptr);
  EXPECT_EQ(got, "late");
}

TEST(StandardIOReader, DefaultIsStandardInput) {
  pipeFds p;
  // Standard input is saved on a close-on-exec descriptor numbered 10 or above, then restored once
  // the read is done.
  int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(p.r, STDIN_FILENO), STDIN_FILENO);
  ASSERT_EQ(write(p.w, "in", 2), 2);
  char buf[4];
  auto [n, err] = StandardIOReaderImpl().GetReader()->Read(buf, sizeof buf);
  ASSERT_EQ(dup2(saved, STDIN_FILENO), STDIN_FILENO);
  close(saved);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(std::string(buf, n), "in");
}

}  // namespace
}  // namespace quillmere::pluginUtils

/*
 * Checks the standard-output writer: StandardIOWriterImpl wraps a descriptor, standard output by
 * default, and its WriteAll sends a list of parts as one ordered stream, returning a null error on
 * success. The tests push partial writes, many parts, a write interrupted by a signal, a reader
 * that has gone and a wrong descriptor.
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
#include <vector>

#include "pluginUtils/writer.h"
#include "pluginUtils/pipes.h"

namespace quillmere::pluginUtils {
namespace {

using testing::drain;
using testing::installInterruptingHandler;
using testing::pipeFds;

TEST(StandardIOWriter, WritesAllPartsInOrderPastPartialWrites) {
  pipeFds p;
  // A body much larger than the pipe's buffer, so writes are cut short, and more parts
  // than one gathered write takes.
  std::string body(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  std::vector<std::string> small;
  for (int i = 0; i < 2000; ++i) small.push_back(std::to_string(i) + ",");
  std::vector<std::string_view> parts{"HEAD\r\n\r\n", "", body};
  std::string want = "HEAD\r\n\r\n" + body;
  for (const std::string& s : small) {
    parts.push_back(s);
    want += s;
  }
  std::string got;
  // The pipe is drained on a second thread; without a reader WriteAll would block once the pipe
  // buffer filled.
  std::thread t([&] { got = drain(p.r); });
  error err = StandardIOWriterImpl(p.w).GetWriter()->WriteAll(parts);
  p.closeWrite();
  t.join();
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(got.size(), want.size());
  // Equality is tested as a bool so that a failure does not print megabytes of text.
  EXPECT_TRUE(got == want);
}

TEST(StandardIOWriter, InterruptedWriteIsRetried) {
  installInterruptingHandler();
  pipeFds p;
  // Fill the pipe first, so the gathered write blocks before writing anything and the
  // signal makes it fail with EINTR rather than return a partial count.
  const int flags = fcntl(p.w, F_GETFL);
  ASSERT_EQ(fcntl(p.w, F_SETFL, flags | O_NONBLOCK), 0);
  size_t prefilled = 0;
  const std::string block(4096, 'p');
  // Non-blocking writes go on until write fails with EAGAIN; the bytes they wrote are counted in
  // prefilled.
  for (ssize_t n; (n = write(p.w, block.data(), block.size())) > 0;) prefilled += static_cast<size_t>(n);
  ASSERT_EQ(fcntl(p.w, F_SETFL, flags), 0);

  std::string body(100000, 'x');
  std::string_view parts[] = {"head", body};
  error err = NewError("not finished");
  std::thread t([&] { err = StandardIOWriterImpl(p.w).GetWriter()->WriteAll(parts); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pthread_kill(t.native_handle(), SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string got;
  // Draining starts only after the signal, so WriteAll must resume writing once space opens up.
  std::thread r([&] { got = drain(p.r); });
  t.join();
  p.closeWrite();
  r.join();
  EXPECT_EQ(err, nullptr);
  ASSERT_EQ(got.size(), prefilled + 4 + body.size());
  // The six bytes right after the prefill show that the parts followed it in order, with nothing
  // lost at the interruption.
  EXPECT_EQ(got.substr(prefilled, 6), "headxx");
}

TEST(StandardIOWriter, ClosedReaderIsAnErrorValue) {
  // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);  // as the plugin does
  pipeFds p;
  p.closeRead();
  std::string_view parts[] = {"HTTP/1.1 200 OK\r\n", "body"};
  error err = StandardIOWriterImpl(p.w).GetWriter()->WriteAll(parts);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "write: Broken pipe");
}

TEST(StandardIOWriter, BadDescriptor) {
  pipeFds p;
  std::string_view parts[] = {"x"};
  error err = StandardIOWriterImpl(p.r).GetWriter()->WriteAll(parts);  // read end: writing fails
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "write: Bad file descriptor");
}

TEST(StandardIOWriter, DefaultIsStandardOutput) {
  pipeFds p;
  int saved = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(p.w, STDOUT_FILENO), STDOUT_FILENO);
  std::string_view parts[] = {"out", "put"};
  error err = StandardIOWriterImpl().GetWriter()->WriteAll(parts);
  ASSERT_EQ(dup2(saved, STDOUT_FILENO), STDOUT_FILENO);
  close(saved);
  // drain sees end of stream only when no write end is left open: restoring standard output closed
  // one copy, and this closes the other.
  p.closeWrite();
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(drain(p.r), "output");
}

}  // namespace
}  // namespace quillmere::pluginUtils

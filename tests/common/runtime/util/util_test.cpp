/*
 * Tests util's path helpers and process facts. BaseName, DirName and CleanPath are checked against
 * tables of purely lexical cases: repeated slashes, "." and ".." are resolved from the string
 * alone. ProcessName and InvocationPath are checked by stat against the running binary, and
 * Hostname against gethostname. To see how those facts follow argv[0], factsWhenStartedAs re-runs
 * this binary with a chosen first argument and only the disabled PrintFacts test enabled, then
 * reads the line it prints through a pipe.
 */
#include "common/runtime/util/util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace quillmere::util {
namespace {

// Trailing slashes are ignored, a path made only of slashes gives "/", and an empty path gives
// ".".
TEST(PathParts, BaseName) {
  struct Row {
    const char* path;
    const char* want;
  };
  const Row rows[] = {
      {"/opt/agent/plugins/worker", "worker"},
      {"worker", "worker"},
      {"./worker", "worker"},
      {"/opt/worker/", "worker"},
      {"worker//", "worker"},
      {"/", "/"},
      {"///", "/"},
      {"", "."},
  };
  for (const Row& r : rows) EXPECT_EQ(BaseName(r.path), r.want) << r.path;
}

// The result is cleaned, so ".." removes the element before it, and "." and doubled slashes
// vanish, as the long row shows.
TEST(PathParts, DirName) {
  struct Row {
    const char* path;
    const char* want;
  };
  const Row rows[] = {
      {"/opt/agent/plugins/worker", "/opt/agent/plugins"},
      {"worker", "."},
      {"./worker", "."},
      {"bin/worker", "bin"},
      {"/worker", "/"},
      {"/opt//agent/./x/../plugins/worker", "/opt/agent/plugins"},
      {"", "."},
  };
  for (const Row& r : rows) EXPECT_EQ(DirName(r.path), r.want) << r.path;
}

// A ".." that climbs above a relative start is kept ("a/../../b" gives "../b"). At the root it is
// dropped ("/../a" gives "/a").
TEST(PathParts, CleanPath) {
  struct Row {
    const char* path;
    const char* want;
  };
  const Row rows[] = {
      {"./worker.log", "worker.log"},
      {"/opt/agent/plugins/worker.log", "/opt/agent/plugins/worker.log"},
      {"a//b/./c/", "a/b/c"},
      {"a/../../b", "../b"},
      {"/../a", "/a"},
      {"/a/b/../..", "/"},
      {"a/..", "."},
      {"", "."},
  };
  for (const Row& r : rows) EXPECT_EQ(CleanPath(r.path), r.want) << r.path;
}

// Compares inode and device rather than path strings, so the check holds even when InvocationPath
// is relative or reaches the binary by another spelling.
TEST(ProcessFacts, NamesOfThisProcess) {
  EXPECT_EQ(ProcessName(), "test_util");
  // The invocation folder and the process name lead to this very program.
  struct stat viaName {};
  struct stat self {};
  ASSERT_EQ(::stat((InvocationPath() + "/" + ProcessName()).c_str(), &viaName), 0) << InvocationPath();
  ASSERT_EQ(::stat("/proc/self/exe", &self), 0);
  EXPECT_EQ(viaName.st_ino, self.st_ino);
  EXPECT_EQ(viaName.st_dev, self.st_dev);
}

TEST(ProcessFacts, Hostname) {
  char buf[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the buffer leaves its zero-filled last byte as a terminator even
  // when the name fills the space.
  ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
  EXPECT_EQ(Hostname("fallback"), buf);
  EXPECT_EQ(Hostname(""), buf);
}

// Child mode: prints the process facts. Run by StartedUnderAnotherName only.
TEST(ProcessFacts, DISABLED_PrintFacts) {
  std::printf("facts:[%s][%s]\n", ProcessName().c_str(), InvocationPath().c_str());
}

// Starts this test program with `argv0` as its first argument and returns the facts it
// prints.
std::string factsWhenStartedAs(const std::string& argv0) {
  // O_CLOEXEC keeps both pipe ends out of the child. The dup2 action still gives the child the
  // write end as stdout, because dup2 does not carry close-on-exec to the new descriptor.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> args = {argv0, "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=ProcessFacts.DISABLED_PrintFacts"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Spawning /proc/self/exe runs this same binary whatever argv0 says, so argv0 is the only thing
  // the child sees differently.
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  // Checked only after the pipe is drained and closed, so no descriptor is left open on failure;
  // with no child holding the write end, the read loop ends at once.
  if (rc != 0) return "spawn failed";
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Returns the text between "facts:" and the line end. Without the marker, the whole output is
  // returned so the failing expectation shows it.
  const size_t start = out.find("facts:");
  if (start == std::string::npos) return out;
  return out.substr(start + 6, out.find('\n', start) - start - 6);
}

// With a trailing slash the last element becomes the name, so "/opt/agent/plugins/" gives process
// "plugins" in folder "/opt/agent/plugins".
TEST(ProcessFacts, StartedUnderAnotherName) {
  struct Row {
    const char* argv0;
    const char* want;
  };
  const Row rows[] = {
      {"/opt/agent/plugins/worker", "[worker][/opt/agent/plugins]"},
      {"./worker", "[worker][.]"},
      {"worker", "[worker][.]"},
      {"/opt/agent/plugins/", "[plugins][/opt/agent/plugins]"},
  };
  for (const Row& r : rows) EXPECT_EQ(factsWhenStartedAs(r.argv0), r.want) << r.argv0;
}

}  // namespace
}  // namespace quillmere::util

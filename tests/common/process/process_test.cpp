/*
 * Exercises the process runner end to end through Run and through Child::Start with Collect, Kill
 * and destruction. ModeTest repeats each check under the three launch modes. Its SetUp first
 * alters the test's own signal state, so tests can show the child gets defaults instead.
 * prepared() turns a plain invocation into the mode's form. ProcessTest covers start failures,
 * deadlines, kills, reaping and large outputs once, without modes. Every teardown checks that no
 * child of the test process remains, so a leaked zombie fails the test that left it.
 */
#include "common/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/process/lookup.h"
#include "testSupport.h"

namespace quillmere::process {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using testing::noChildLeft;
using testing::scratchDir;
using testing::writeFile;

// The three ways a program is started: posix_spawn; fork with the program executed
// from an open descriptor; fork with an identity change (to the test's own identity,
// which needs root for the emptied group list).
enum class launchMode { spawn, programFd, identity };

// Gives each instantiation a readable name suffix; the final return covers values outside the
// enumerators, which a switch does not rule out.
std::string modeName(const ::testing::TestParamInfo<launchMode>& info) {
  switch (info.param) {
    case launchMode::spawn:
      return "Spawn";
    case launchMode::programFd:
      return "ProgramFd";
    case launchMode::identity:
      return "Identity";
  }
  return "Unknown";
}

// Each test runs under the conditions the plugin sets up for itself: SIGPIPE ignored
// (and, to see the mask reset, SIGUSR2 blocked).
class ModeTest : public ::testing::TestWithParam<launchMode> {
 protected:
  // Skipping here returns before any signal change, so restore_ stays false and TearDown restores
  // nothing it did not save.
  void SetUp() override {
    if (GetParam() == launchMode::identity && ::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
    oldPipe_ = ::signal(SIGPIPE, SIG_IGN);
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &usr2, &oldMask_), 0);
    restore_ = true;
  }
  void TearDown() override {
    if (restore_) {
      ::signal(SIGPIPE, oldPipe_);
      ::pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    }
    EXPECT_TRUE(noChildLeft());
  }

  // Applies the mode to `invocation`.
  Invocation prepared(Invocation invocation) {
    // The program is resolved with the test's own PATH and opened close-on-exec. programFd_ keeps
    // it open until the next prepared call or the fixture's end, since the invocation only carries
    // the number.
    if (GetParam() == launchMode::programFd) {
      auto [path, err] = FindProgram(invocation.program, ::getenv("PATH"));
      EXPECT_EQ(err, nullptr) << invocation.program;
      programFd_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      EXPECT_TRUE(programFd_.valid()) << path;
      invocation.programFd = programFd_.get();
    } else if (GetParam() == launchMode::identity) {
      // Asking for the test's own uid and gid exercises the identity path while leaving outputs
      // such as id -u the same across modes.
      invocation.identity = Identity{::geteuid(), ::getegid()};
    }
    return invocation;
  }
  // Takes the invocation by value so prepared can alter it without touching the caller's copy.
  Result run(Invocation invocation) { return process::Run(prepared(std::move(invocation))); }

 private:
  // Descriptor handed to the program in the descriptor mode; reset replaces it on each prepared
  // call.
  uniqueFd programFd_;
  // Handler in force before SetUp, put back in TearDown.
  sighandler_t oldPipe_ = SIG_DFL;
  sigset_t oldMask_;
  // Set only once both signal changes succeeded, which keeps TearDown from restoring an oldMask_
  // that was never filled.
  bool restore_ = false;
};

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(launchMode::spawn, launchMode::programFd, launchMode::identity), modeName);

TEST_P(ModeTest, OutputsSeparatedAndComplete) {
  // Writes alternate between the streams without newlines, so each result must hold only its own
  // stream's pieces, in order.
  Result r = run({"sh", {"-c", "printf out1; printf err1 >&2; printf 'out2\\n'; printf 'err2\\n' >&2"}});
  EXPECT_EQ(r.out, "out1out2\n");
  EXPECT_EQ(r.err, "err1err2\n");
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
}

TEST_P(ModeTest, ArgumentsReachProgramUnchanged) {
  // Each argument is one a shell would expand, split or drop; printf echoing them verbatim shows
  // they reach the program as separate, unaltered words.
  Result r = run({"printf", {"[%s]\\n", "a b", "", "$HOME", ";", "'q'", "*", "`id`"}});
  EXPECT_EQ(r.out, "[a b]\n[]\n[$HOME]\n[;]\n['q']\n[*]\n[`id`]\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(ModeTest, ExitStatuses) {
  struct row {
    const char* script;
    const char* want;
  };
  // ulimit -c 0 keeps the abort from dumping core, so no "(core dumped)" suffix is appended to its
  // text.
  const row rows[] = {
      {"exit 0", "<nil>"},
      {"exit 3", "exit status 3"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "signal: killed"},
      {"kill -TERM $$", "signal: terminated"},
      // Ends the program only because SIGPIPE is back at its default there.
      {"kill -PIPE $$", "signal: broken pipe"},
      {"kill -37 $$", "signal: 37"},
      {"ulimit -c 0; kill -ABRT $$", "signal: aborted"},
  };
  for (const auto& r : rows) {
    Result res = run({"sh", {"-c", r.script}});
    EXPECT_EQ(ErrorText(res.exitErr), r.want) << r.script;
    EXPECT_EQ(res.out, "") << r.script;
  }
}

TEST_P(ModeTest, StandardInputIsDevNull) {
  // cat returns at once only if its input is already at end of file; an open terminal or pipe
  // would stall it until the ten-second deadline.
  auto [child, err] = Child::Start(prepared({"sh", {"-c", "cat; readlink /proc/self/fd/0"}}));
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  std::string out, errOut;
  auto [status, exitErr] = child->Collect(out, errOut, steady_clock::now() + seconds(10));
  EXPECT_EQ(status, Child::Status::exited);
  EXPECT_EQ(exitErr, nullptr) << ErrorText(exitErr);
  EXPECT_EQ(out, "/dev/null\n");
  EXPECT_EQ(errOut, "");
}

TEST_P(ModeTest, EnvironmentReplacedExactly) {
  // The replaced PATH leads nowhere: the program is still found through the test's own.
  Invocation invocation{"env", {}, std::vector<std::string>{"A=1", "B=two words", "PATH=/nonexistent"}};
  Result r = run(invocation);
  EXPECT_EQ(r.out, "A=1\nB=two words\nPATH=/nonexistent\n");
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);

  // An empty list differs from an unset env: the program gets no variables at all rather than the
  // test's own, so env prints nothing.
  invocation.env = std::vector<std::string>{};
  EXPECT_EQ(run(invocation).out, "");
}

TEST_P(ModeTest, EnvironmentInherited) {
  // Set in the test process so an unset invocation.env has to pass it through, and removed right
  // after the run so later tests do not see it.
  ASSERT_EQ(::setenv("QUILLMERE_PROCESS_TEST", "inherited value", 1), 0);
  Result r = run({"sh", {"-c", "printf %s \"$QUILLMERE_PROCESS_TEST\""}});
  ::unsetenv("QUILLMERE_PROCESS_TEST");
  EXPECT_EQ(r.out, "inherited value");
}

TEST_P(ModeTest, OnlyStandardDescriptorsReachProgram) {
  // Deliberately inheritable: the runner must close it in the child all the same.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  Result r = run({"sh", {"-c", "ls /proc/$$/fd"}});
  ::close(leaked);
  // The listing is of the shell's descriptors, not ls's, so ls's own directory handle does not
  // appear.
  EXPECT_EQ(r.out, "0\n1\n2\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(ModeTest, PassedDescriptorIsThree) {
  scratchDir d;
  writeFile(d.file("data"), "passed\n", 0644);
  uniqueFd data(::open(d.file("data").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(data.valid());
  Invocation invocation{"sh", {"-c", "ls /proc/$$/fd; cat /dev/fd/3"}};
  // The data file lands at 3 in the child whatever number it has here, although it was opened
  // close-on-exec.
  invocation.passFd = data.get();
  Result r = run(invocation);
  EXPECT_EQ(r.out, "0\n1\n2\n3\npassed\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(ModeTest, SignalsAtDefaultAndUnblocked) {
  // The test process itself ignores SIGPIPE and blocks SIGUSR2 (see SetUp).
  Result r = run({"grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}});
  // Both masks read zero: the SIGUSR2 block and SIGPIPE ignore set in SetUp were not carried into
  // the program.
  EXPECT_EQ(r.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
}

// Sets `sig`'s disposition with the kernel's own call (the C library refuses its two
// internal signals); returns the previous handler value.
unsigned long setRawDisposition(int sig, unsigned long handler) {
  // Field order follows the kernel's sigaction layout for rt_sigaction: handler, flags, restorer,
  // then the mask, whose byte size is the call's last argument.
  struct {
    unsigned long handler, flags, restorer, mask;
  } act = {handler, 0, 0, 0}, old = {};
  ::syscall(SYS_rt_sigaction, sig, &act, &old, sizeof act.mask);
  return old.handler;
}

TEST_P(ModeTest, InternalSignalsInheritedIgnoredAreReset) {
  // A plugin started through posix_spawn inherits the C library's internal signals
  // (32 and 33) ignored; its programs must not.
  const int internal[] = {SIGRTMIN - 2, SIGRTMIN - 1};
  unsigned long saved[2];
  // The old dispositions are saved here and restored right after the run so later tests keep the
  // original ones.
  for (int i = 0; i < 2; ++i) saved[i] = setRawDisposition(internal[i], reinterpret_cast<unsigned long>(SIG_IGN));
  Result r = run({"grep", {"^SigIgn", "/proc/self/status"}});
  for (int i = 0; i < 2; ++i) setRawDisposition(internal[i], saved[i]);
  EXPECT_EQ(r.out, "SigIgn:\t0000000000000000\n");
}

TEST_P(ModeTest, WorkingDirectoryIsTheCallers) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // -P prints the physical path, matching getcwd, which returns the path with symbolic links
  // resolved.
  EXPECT_EQ(run({"pwd", {"-P"}}).out, std::string(cwd) + "\n");
}

class ProcessTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(noChildLeft()); }
};

TEST_F(ProcessTest, StartFailures) {
  scratchDir d;
  writeFile(d.file("plain"), "echo not run\n", 0644);
  writeFile(d.file("noshebang"), "echo not run\n", 0755);
  const std::string plain = d.file("plain");
  const std::string noShebang = d.file("noshebang");
  uniqueFd plainFd(::open(plain.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(plainFd.valid());

  struct row {
    const char* name;
    Invocation invocation;
    std::string want;
  };
  // Each text names the failing step: lookup for bare names, posix_spawn in the plain mode,
  // execveat for a program descriptor, execve after an identity change, and fcntl for a passed
  // descriptor. Every text carries the start "name" prefix.
  std::vector<row> rows = {
      {"name not found",
       {"quillmere-no-such-program"},
       "start \"quillmere-no-such-program\": executable file not found in search path"},
      {"name in other case", {"SH", {"-c", "true"}}, "start \"SH\": executable file not found in search path"},
      {"missing path",
       {"/nonexistent/quillmere"},
       "start \"/nonexistent/quillmere\": posix_spawn: No such file or directory"},
      {"not executable", {plain}, "start \"" + plain + "\": posix_spawn: Permission denied"},
      {"directory", {"/tmp"}, "start \"/tmp\": posix_spawn: Permission denied"},
      // No interpreter line: the file is not handed to a shell.
      {"no interpreter line", {noShebang}, "start \"" + noShebang + "\": posix_spawn: Exec format error"},
      {"empty name", {""}, "start \"\": empty program name"},
      {"NUL in argument", {"sh", {"-c", std::string("tr\0ue", 5)}}, "start \"sh\": argument contains a NUL byte"},
      {"NUL in environment",
       {"sh", {}, std::vector<std::string>{std::string("A=\0", 3)}},
       "start \"sh\": argument contains a NUL byte"},
  };
  Invocation badPass{"sh", {"-c", "true"}};
  // Descriptor 1000 is expected to be closed in the test process, so the fcntl check on it fails
  // with EBADF and no program starts.
  badPass.passFd = 1000;
  rows.push_back({"passFd not open", badPass, "start \"sh\": fcntl: Bad file descriptor"});
  Invocation fromFd{"plain"};
  fromFd.programFd = plainFd.get();
  rows.push_back({"programFd not executable", fromFd, "start \"plain\": execveat: Permission denied"});
  if (::geteuid() == 0) {
    Invocation asUser{"/nonexistent/quillmere"};
    asUser.identity = Identity{65534, 65534};
    rows.push_back(
        {"identity, missing path", asUser, "start \"/nonexistent/quillmere\": execve: No such file or directory"});
  }

  // Run must report the same text as exitErr with both outputs empty, and neither call may leave a
  // child behind.
  for (const auto& r : rows) {
    auto [child, err] = Child::Start(r.invocation);
    EXPECT_EQ(child, nullptr) << r.name;
    EXPECT_EQ(ErrorText(err), r.want) << r.name;
    Result res = process::Run(r.invocation);
    EXPECT_EQ(ErrorText(res.exitErr), r.want) << r.name;
    EXPECT_EQ(res.out, "") << r.name;
    EXPECT_EQ(res.err, "") << r.name;
    EXPECT_TRUE(noChildLeft()) << r.name;
  }
}

TEST_F(ProcessTest, DeadlineThenKill) {
  auto [child, err] = Child::Start({"sh", {"-c", "echo before; exec sleep 30"}});
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  const pid_t pid = child->Pid();
  ASSERT_GT(pid, 0);
  std::string out, errOut;
  const auto start = steady_clock::now();
  // Collect returns deadline while the program still sleeps, with the output written so far
  // already appended.
  auto [status, collectErr] = child->Collect(out, errOut, start + milliseconds(800));
  const double took = testing::secondsSince(start);
  EXPECT_EQ(status, Child::Status::deadline);
  EXPECT_EQ(collectErr, nullptr);
  // The lower bound allows timer rounding; the upper bound shows Collect returned near the
  // deadline instead of waiting for the program.
  EXPECT_GE(took, 0.79);
  EXPECT_LT(took, 2.0);
  EXPECT_EQ(out, "before\n");
  EXPECT_TRUE(testing::processExists(pid));

  // Kill still works after a deadline result; the next Collect with no deadline reaps the program
  // and renders SIGKILL.
  EXPECT_EQ(child->Kill(), nullptr);
  auto [status2, exitErr] = child->Collect(out, errOut, steady_clock::time_point::max());
  EXPECT_EQ(status2, Child::Status::exited);
  EXPECT_EQ(ErrorText(exitErr), "signal: killed");
  EXPECT_EQ(out, "before\n");
  EXPECT_FALSE(testing::processExists(pid));
  // Once the end has been collected, Kill reports the process as finished instead of succeeding.
  EXPECT_EQ(ErrorText(child->Kill()), "kill: process already finished");

  // Collecting again repeats the end without touching the buffers.
  std::string more = "kept";
  // The deadline has already passed, yet the result is exited: a finished child answers from its
  // stored outcome.
  auto [status3, exitErr3] = child->Collect(more, more, steady_clock::now() - seconds(1));
  EXPECT_EQ(status3, Child::Status::exited);
  EXPECT_EQ(ErrorText(exitErr3), "signal: killed");
  EXPECT_EQ(more, "kept");
}

TEST_F(ProcessTest, PassedDeadlineReturnsAtOnceAndDestructorReaps) {
  auto [child, err] = Child::Start({"sh", {"-c", "exec sleep 30"}});
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  const pid_t pid = child->Pid();
  std::string out, errOut;
  const auto start = steady_clock::now();
  // A deadline already in the past makes Collect return within 0.1 s with the program still alive.
  auto [status, collectErr] = child->Collect(out, errOut, start - seconds(1));
  EXPECT_LT(testing::secondsSince(start), 0.1);
  EXPECT_EQ(status, Child::Status::deadline);
  EXPECT_EQ(collectErr, nullptr);
  EXPECT_TRUE(testing::processExists(pid));
  // The pid vanishes from /proc only once the process is reaped, so destroying the Child must both
  // end and reap the running program.
  child.reset();
  EXPECT_FALSE(testing::processExists(pid));
}

TEST_F(ProcessTest, DestructorReapsEndedProgram) {
  auto [child, err] = Child::Start({"true"});
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  const pid_t pid = child->Pid();
  // Wait until it is a zombie: ended, not reaped.
  siginfo_t info{};
  // WNOWAIT waits for the exit but leaves the zombie in place, so it is the destructor that reaps
  // it.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(testing::processExists(pid));
  child.reset();
  EXPECT_FALSE(testing::processExists(pid));
}

TEST_F(ProcessTest, BackgroundProcessDoesNotHoldCollect) {
  struct row {
    const char* name;
    const char* script;
  };
  // Each script prints the background process's pid and ends at once.
  const row rows[] = {
      {"sleeping holder", "sleep 30 & echo $!"},
      {"writing holder", "yes > /dev/stderr & echo $!"},
  };
  // The shell exits at once while its background child keeps the inherited stdout or stderr open.
  // Collect must finish on the shell's exit within 1.5 s instead of waiting for those pipes to
  // close.
  for (const auto& r : rows) {
    auto [child, err] = Child::Start({"sh", {"-c", r.script}});
    ASSERT_EQ(err, nullptr) << r.name << ": " << ErrorText(err);
    std::string out, errOut;
    const auto start = steady_clock::now();
    auto [status, exitErr] = child->Collect(out, errOut, start + seconds(20));
    EXPECT_LT(testing::secondsSince(start), 1.5) << r.name;
    EXPECT_EQ(status, Child::Status::exited) << r.name;
    EXPECT_EQ(exitErr, nullptr) << r.name << ": " << ErrorText(exitErr);
    ASSERT_FALSE(out.empty()) << r.name;
    const pid_t holder = static_cast<pid_t>(std::stol(out));
    EXPECT_GT(holder, 1) << r.name;
    EXPECT_EQ(::kill(holder, SIGKILL), 0) << r.name;  // it was still alive
    // An even length made only of 'y' and newline shows the captured stderr holds whole lines,
    // none cut mid-way.
    EXPECT_EQ(errOut.size() % 2, 0u) << r.name;
    EXPECT_EQ(errOut.find_first_not_of("y\n"), std::string::npos) << r.name;
  }
}

TEST_F(ProcessTest, CollectAppendsAcrossCalls) {
  auto [child, err] = Child::Start({"sh", {"-c", "printf a; printf x >&2; sleep 0.6; printf b; printf y >&2"}});
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  std::string out = "<", errOut = "[";
  // This first Collect stops at 300 ms, between the two halves of the script's output, and appends
  // to the strings' existing contents.
  auto [status, e1] = child->Collect(out, errOut, steady_clock::now() + milliseconds(300));
  EXPECT_EQ(status, Child::Status::deadline);
  EXPECT_EQ(out, "<a");
  EXPECT_EQ(errOut, "[x");
  auto [status2, e2] = child->Collect(out, errOut, steady_clock::now() + seconds(10));
  EXPECT_EQ(status2, Child::Status::exited);
  EXPECT_EQ(e2, nullptr) << ErrorText(e2);
  EXPECT_EQ(out, "<ab");
  EXPECT_EQ(errOut, "[xy");
}

TEST_F(ProcessTest, KillSignalsOnlyTheProgram) {
  auto [child, err] = Child::Start({"sh", {"-c", "sleep 30 & echo $!; exec sleep 30"}});
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  std::string out, errOut;
  const auto giveUp = steady_clock::now() + seconds(5);
  // Polls in 50 ms slices until the background pid's line arrives, so the kill below comes after
  // the background process exists.
  while (out.find('\n') == std::string::npos && steady_clock::now() < giveUp) {
    auto [status, e] = child->Collect(out, errOut, steady_clock::now() + milliseconds(50));
    ASSERT_EQ(status, Child::Status::deadline);
  }
  ASSERT_NE(out.find('\n'), std::string::npos);
  const pid_t background = static_cast<pid_t>(std::stol(out));
  EXPECT_EQ(child->Kill(), nullptr);
  auto [status, exitErr] = child->Collect(out, errOut, steady_clock::now() + seconds(5));
  EXPECT_EQ(status, Child::Status::exited);
  EXPECT_EQ(ErrorText(exitErr), "signal: killed");
  // Signal 0 only probes for existence: success shows the background sleeper survived, so Kill
  // reached the program's pid alone.
  EXPECT_EQ(::kill(background, 0), 0) << "the background process was signalled too";
  ::kill(background, SIGKILL);
}

TEST_F(ProcessTest, LargeOutputsCollectedQuickly) {
  // 50 * 1024 * 1024 = 52428800, the byte count head -c passes through on each stream in the
  // script.
  constexpr size_t kSize = 50 * 1024 * 1024;  // each stream
  struct rusage before, after;
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
  Result r = process::Run(
      {"sh", {"-c", "yes 0123456789abcde | head -c 52428800; yes ABCDEFGHIJKLMNO | head -c 52428800 >&2"}});
  ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
  auto cpu = [](const struct rusage& u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  // The one-second limit guards against collection whose cost grows with many small reads or
  // repeated copies of the buffers.
  EXPECT_LT(cpu(after) - cpu(before), 1.0) << "CPU seconds spent collecting 100 MB";
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
  ASSERT_EQ(r.out.size(), kSize);
  ASSERT_EQ(r.err.size(), kSize);
  size_t badOut = 0, badErr = 0;
  // Each 16-byte step is one line of the yes output, 15 characters plus a newline. 52428800
  // divides by 16, so every chunk is compared whole.
  for (size_t i = 0; i < kSize; i += 16) {
    badOut += std::memcmp(r.out.data() + i, "0123456789abcde\n", 16) != 0;
    badErr += std::memcmp(r.err.data() + i, "ABCDEFGHIJKLMNO\n", 16) != 0;
  }
  EXPECT_EQ(badOut, 0u);
  EXPECT_EQ(badErr, 0u);
}

}  // namespace
}  // namespace quillmere::process

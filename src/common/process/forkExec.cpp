// The fork path of Launch: used when an identity is dropped or an open file executed.
//
// Between fork and exec the child makes only async-signal-safe system calls on data
// prepared by the parent. Any failed step is written to the report pipe as the step
// and its errno, and the child ends with _exit(127) without running the program.
#include "common/process/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

namespace quillmere::process {
namespace {

enum step : int32_t {
  stepDup,
  stepCloseRange,
  stepSetgroups,
  stepSetgid,
  stepSetuid,
  stepSigmask,
  stepExecve,
  stepExecveat
};
constexpr const char* kStepNames[] = {"dup2",   "close_range", "setgroups", "setgid",
                                      "setuid", "sigprocmask", "execve",    "execveat"};

struct report {
  int32_t step;
  int32_t errnum;
};

[[noreturn]] void failChild(int reportFd, step s) {
  const report r{s, errno};
  // Nothing more can be done if the parent cannot be told; it then sees a start with
  // exit status 127.
  [[maybe_unused]] ssize_t n = ::write(reportFd, &r, sizeof r);
  ::_exit(127);
}

// Sets `sig` to its default action with the kernel's own call (async-signal-safe).
void resetToDefault(int sig) {
  struct kernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  } dfl = {SIG_DFL, 0, nullptr, 0};
  ::syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
}

// Places `from` at `to`; `cloexec` selects whether it survives the exec.
bool place(int from, int to, bool cloexec) { return ::dup3(from, to, cloexec ? O_CLOEXEC : 0) == to; }

[[noreturn]] void runChild(const launchPlan& p, int reportFd) {
  // Dispositions first, while every signal is still blocked (the parent blocked them
  // around fork): handlers would be reset by exec anyway, but ignored signals
  // (SIGPIPE in the plugin) would stay ignored. The C library refuses to touch its two
  // internal signals, which the plugin may have inherited ignored (a parent started
  // through posix_spawn gets them so), so the kernel call is made directly; it fails
  // only for SIGKILL and SIGSTOP, which cannot be ignored anyway.
  for (int sig = 1; sig < NSIG; ++sig) resetToDefault(sig);

  if (!place(p.in, 0, false) || !place(p.out, 1, false) || !place(p.err, 2, false)) failChild(reportFd, stepDup);
  int next = 3;
  if (p.pass >= 0) {
    if (!place(p.pass, kPassedFd, false)) failChild(reportFd, stepDup);
    next = kPassedFd + 1;
  }
  int execFd = -1;
  if (p.program >= 0) {
    // A script's interpreter opens "/dev/fd/N", so N must survive the exec; a binary
    // is read by the kernel and its descriptor closes with the exec.
    execFd = next++;
    if (!place(p.program, execFd, !p.programIsScript)) failChild(reportFd, stepDup);
  }
  if (!place(reportFd, next, true)) failChild(reportFd, stepDup);
  reportFd = next;
  if (::close_range(static_cast<unsigned>(next) + 1, ~0U, 0) != 0) failChild(reportFd, stepCloseRange);

  if (p.identity != nullptr) {
    // Raw system calls change only the calling thread, which is the only thread here.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0) failChild(reportFd, stepSetgroups);
    if (::syscall(SYS_setgid, p.identity->gid) != 0) failChild(reportFd, stepSetgid);
    if (::syscall(SYS_setuid, p.identity->uid) != 0) failChild(reportFd, stepSetuid);
  }

  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) failChild(reportFd, stepSigmask);
  if (execFd >= 0) {
    ::execveat(execFd, "", p.argv, p.envp, AT_EMPTY_PATH);
    failChild(reportFd, stepExecveat);
  }
  ::execve(p.path, p.argv, p.envp);
  failChild(reportFd, stepExecve);
}

void reapFailed(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::pair<pid_t, error> forkProgram(const launchPlan& plan) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, SysError("pipe2", errno)};
  uniqueFd reportRead(fds[0]);
  uniqueFd reportWrite(fds[1]);
  // Like every source, the report pipe must lie above the numbers the child fills.
  if (reportWrite.get() < kFirstSourceFd) {
    const int moved = ::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, kFirstSourceFd);
    if (moved < 0) return {-1, SysError("fcntl", errno)};
    reportWrite.reset(moved);
  }

  // Block every signal across fork so that no handler of the plugin runs in the child
  // before its dispositions are reset.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  int rc = ::pthread_sigmask(SIG_SETMASK, &all, &saved);
  if (rc != 0) return {-1, SysError("pthread_sigmask", rc)};
  const pid_t pid = ::fork();
  if (pid == 0) runChild(plan, reportWrite.get());
  const int forkErrno = errno;
  rc = ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  if (pid < 0) return {-1, SysError("fork", forkErrno)};
  if (rc != 0) {
    // The calling thread would stay with every signal blocked: refuse the start.
    ::kill(pid, SIGKILL);
    reapFailed(pid);
    return {-1, SysError("pthread_sigmask", rc)};
  }
  reportWrite.reset();

  report r;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &r, sizeof r);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return {pid, nullptr};  // the exec closed the pipe: the program runs
  const int readErrno = errno;
  if (n == static_cast<ssize_t>(sizeof r) && r.step >= 0 && r.step <= stepExecveat) {
    reapFailed(pid);
    return {-1, SysError(kStepNames[r.step], r.errnum)};
  }
  // The report itself was unreadable: the program's state is unknown, so end it.
  ::kill(pid, SIGKILL);
  reapFailed(pid);
  if (n < 0) return {-1, SysError("read", readErrno)};
  return {-1, NewError("read: short start report")};
}

}  // namespace quillmere::process

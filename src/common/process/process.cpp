/*
 * Child owns a launched process and gathers its output. Start wraps Launch's result in a Child,
 * then Collect uses ppoll on the pidfd and both pipes, appending data through readSome until the
 * pidfd reports the end, when finish drains the pipes and reaps. Collector failures go through
 * abandon, which kills, reaps and replaces the exit error. The reaped_ flag guards every kill and
 * waitpid, so no path waits for the pid twice.
 */
#include "common/process/process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>

#include <exception>

#include "common/membuf/buffer.h"
#include "common/process/exitStatus.h"
#include "common/process/launch.h"
#include "common/process/pidfd.h"

namespace quillmere::process {
namespace {

// One read takes at most this much; the collector looks at the program's end and the
// deadline between reads, so a program that never stops writing cannot hold it.
constexpr size_t kReadSize = 256 * 1024;

using steadyClock = std::chrono::steady_clock;

// Pairs a pipe with its buffer and poll result so one loop body serves both outputs; the pointer
// lets the loop close the member itself.
struct pipeState {
  uniqueFd* fd;
  std::string* to;
  short revents;
};

// Only reached with deadline > now, so both parts are positive; for example, 1.5 s left gives {1,
// 500000000}.
timespec until(steadyClock::time_point deadline, steadyClock::time_point now) {
  const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now).count();
  return timespec{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
}

std::string exceptionText(const std::exception_ptr& p) {
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

Child::Child(pid_t pid, uniqueFd pidfd, uniqueFd out, uniqueFd err)
    : pid_(pid), pidfd_(std::move(pidfd)), out_(std::move(out)), err_(std::move(err)) {}

std::pair<std::unique_ptr<Child>, error> Child::Start(const Invocation& invocation) {
  std::pair<started, error> launched;
  try {
    launched = Launch(invocation);
  } catch (...) {
    // Only allocation throws there, and never while a started process is unowned.
    return {nullptr, NewError("start \"" + invocation.program + "\": " + exceptionText(std::current_exception()))};
  }
  auto& [s, err] = launched;
  if (err) return {nullptr, err};
  try {
    // If allocating the Child throws, the started process has no owner yet, so it is killed
    // through its pidfd and reaped before returning.
    return {std::unique_ptr<Child>(new Child(s.pid, std::move(s.pidfd), std::move(s.out), std::move(s.err))), nullptr};
  } catch (...) {
    [[maybe_unused]] const int rc = pidfdSendSignal(s.pidfd.get(), SIGKILL);
    while (::waitpid(s.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {nullptr, NewError("start \"" + invocation.program + "\": out of memory")};
  }
}

Child::~Child() {
  if (!reaped_) {
    // Fails only when the program has already ended; reaping follows either way.
    [[maybe_unused]] const int rc = pidfdSendSignal(pidfd_.get(), SIGKILL);
    reap();
  }
}

error Child::Kill() {
  if (reaped_) return NewError("kill: process already finished");
  if (pidfdSendSignal(pidfd_.get(), SIGKILL) != 0) return SysError("kill", errno);
  return nullptr;
}

void Child::reap() {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
  // A failed waitpid becomes the exit error itself; otherwise ExitError turns the raw status into
  // the run's exit error.
  exitErr_ = r < 0 ? SysError("waitpid", errno) : ExitError(status);
  pidfd_.reset();
}

std::pair<Child::Status, error> Child::abandon(error failure) {
  out_.reset();
  err_.reset();
  if (!reaped_) {
    [[maybe_unused]] const int rc = pidfdSendSignal(pidfd_.get(), SIGKILL);
    reap();
  }
  // Replaces the status that reap stored, so the caller sees the collector's failure instead.
  exitErr_ = std::move(failure);
  return {Status::exited, exitErr_};
}

std::pair<bool, error> Child::readSome(uniqueFd& fd, std::string& to) {
  if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kReadSize);
  ssize_t n;
  do {
    n = ::read(fd.get(), buf_.get(), kReadSize);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    // The non-blocking pipe has nothing to read right now, so it stays open.
    if (errno == EAGAIN) return {true, nullptr};
    return {false, SysError("read", errno)};
  }
  if (n == 0) return {false, nullptr};
  membuf::ReserveMore(to, static_cast<size_t>(n));
  to.append(buf_.get(), static_cast<size_t>(n));
  return {true, nullptr};
}

error Child::drain(uniqueFd& fd, std::string& to) {
  if (!fd.valid()) return nullptr;
  int pending = 0;
  // FIONREAD counts the bytes in the pipe at this instant; anything written later stays there, so
  // a background writer cannot extend the run.
  if (::ioctl(fd.get(), FIONREAD, &pending) != 0) return SysError("ioctl FIONREAD", errno);
  // Read straight into the buffer: the size is known, so nothing is copied twice.
  const size_t old = to.size();
  membuf::ReserveMore(to, static_cast<size_t>(pending));
  to.resize(old + static_cast<size_t>(pending));
  size_t got = 0;
  while (got < static_cast<size_t>(pending)) {
    const ssize_t n = ::read(fd.get(), to.data() + old + got, static_cast<size_t>(pending) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // nothing more is there (only another reader could cause this)
    got += static_cast<size_t>(n);
  }
  // Trims the zero-filled tail that resize left when fewer bytes arrived.
  to.resize(old + got);
  fd.reset();
  return nullptr;
}

void Child::finish(std::string& out, std::string& err) {
  error outErr = drain(out_, out);
  error errErr = drain(err_, err);
  out_.reset();
  err_.reset();
  reap();
  // A drain error overrides the exit status that was just stored, and stdout's error comes ahead
  // of stderr's.
  if (outErr) {
    exitErr_ = outErr;
  } else if (errErr) {
    exitErr_ = errErr;
  }
}

std::pair<Child::Status, error> Child::Collect(std::string& out, std::string& err, steadyClock::time_point deadline) {
  if (reaped_) return {Status::exited, exitErr_};
  try {
    while (true) {
      const auto now = steadyClock::now();
      // Tested before each poll, so a program that writes without pause still gets
      // Status::deadline once the time has passed.
      if (deadline <= now) return {Status::deadline, nullptr};
      timespec left{};
      const timespec* timeout = nullptr;
      if (deadline != steadyClock::time_point::max()) {
        left = until(deadline, now);
        timeout = &left;
      }
      // A pipe that is already closed has descriptor -1, which ppoll skips, so after end of file
      // only the remaining descriptors are watched.
      pollfd fds[3] = {{pidfd_.get(), POLLIN, 0}, {out_.get(), POLLIN, 0}, {err_.get(), POLLIN, 0}};
      const int n = ::ppoll(fds, 3, timeout, nullptr);
      if (n < 0) {
        if (errno == EINTR) continue;
        return abandon(SysError("collect: ppoll", errno));
      }
      if (fds[0].revents != 0) {
        // The program has ended: take what its pipes hold now, whoever else writes.
        finish(out, err);
        return {Status::exited, exitErr_};
      }
      for (const auto& [fd, to, revents] :
           {pipeState{&out_, &out, fds[1].revents}, pipeState{&err_, &err, fds[2].revents}}) {
        if (revents == 0) continue;
        auto [open, readErr] = readSome(*fd, *to);
        if (readErr) return abandon(NewError("collect: " + readErr->Error()));
        if (!open) fd->reset();  // end of file: every writer is gone
      }
    }
  } catch (...) {
    // An exception, such as a failed allocation while a buffer grows, still kills and reaps the
    // program.
    return abandon(NewError("collect: " + exceptionText(std::current_exception())));
  }
}

Result Run(const Invocation& invocation) {
  Result r;
  auto [child, err] = Child::Start(invocation);
  if (err) {
    r.exitErr = err;
    return r;
  }
  // With no deadline, Collect never returns Status::deadline, so only the error matters.
  auto [status, exitErr] = child->Collect(r.out, r.err, std::chrono::steady_clock::time_point::max());
  r.exitErr = exitErr;
  return r;
}

}  // namespace quillmere::process

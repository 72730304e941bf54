#include "common/process/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/process/lookup.h"
#include "common/process/pidfd.h"

namespace quillmere::process {
namespace {

// Pipes are enlarged to this size when the system allows it, so that a program
// printing a lot is woken less often; a refusal keeps the default size.
constexpr int kPipeSize = 1 << 20;

// Returns `fd` itself when it is already >= kFirstSourceFd, otherwise a close-on-exec
// duplicate above it (and closes the original when `owned`).
std::pair<uniqueFd, error> lifted(int fd, bool owned) {
  if (owned && fd >= kFirstSourceFd) return {uniqueFd(fd), nullptr};
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstSourceFd);
  const int saved = errno;
  if (owned) ::close(fd);
  if (copy < 0) return {uniqueFd(), SysError("fcntl", saved)};
  return {uniqueFd(copy), nullptr};
}

struct pipeEnds {
  uniqueFd read;   // parent's, non-blocking
  uniqueFd write;  // child's
};

std::pair<pipeEnds, error> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {pipeEnds{}, SysError("pipe2", errno)};
  uniqueFd readEnd(fds[0]);
  auto [writeEnd, err] = lifted(fds[1], true);
  if (err) return {pipeEnds{}, err};
  const int flags = ::fcntl(readEnd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(readEnd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return {pipeEnds{}, SysError("fcntl", errno)};
  }
  // Best effort, see kPipeSize.
  [[maybe_unused]] const int size = ::fcntl(readEnd.get(), F_SETPIPE_SZ, kPipeSize);
  return {pipeEnds{std::move(readEnd), std::move(writeEnd)}, nullptr};
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool anyNul(const Invocation& invocation) {
  if (hasNul(invocation.program)) return true;
  for (const auto& a : invocation.args) {
    if (hasNul(a)) return true;
  }
  if (invocation.env) {
    for (const auto& e : *invocation.env) {
      if (hasNul(e)) return true;
    }
  }
  return false;
}

// True when the file starts with "#!". A descriptor that cannot be read this way
// (for example one opened with O_PATH) counts as a binary.
bool isScript(int fd) {
  char head[2];
  ssize_t n;
  do {
    n = ::pread(fd, head, sizeof head, 0);
  } while (n < 0 && errno == EINTR);
  return n == 2 && head[0] == '#' && head[1] == '!';
}

std::pair<started, error> launchUnprefixed(const Invocation& invocation) {
  if (invocation.program.empty()) return {started{}, NewError("empty program name")};
  if (anyNul(invocation)) return {started{}, NewError("argument contains a NUL byte")};

  std::string path;
  if (invocation.programFd < 0) {
    const char* searchPath = ::getenv("PATH");
    auto [found, err] = FindProgram(invocation.program, searchPath ? searchPath : "");
    if (err) return {started{}, err};
    path = std::move(found);
  }

  std::vector<char*> argv;
  argv.reserve(invocation.args.size() + 2);
  argv.push_back(const_cast<char*>(invocation.program.c_str()));
  for (const auto& a : invocation.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (invocation.env) {
    envp.reserve(invocation.env->size() + 1);
    for (const auto& e : *invocation.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }

  const int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (nullFd < 0) return {started{}, SysError("open /dev/null", errno)};
  auto [devNull, nullErr] = lifted(nullFd, true);
  if (nullErr) return {started{}, nullErr};
  auto [outPipe, outErr] = makePipe();
  if (outErr) return {started{}, outErr};
  auto [errPipe, errErr] = makePipe();
  if (errErr) return {started{}, errErr};
  uniqueFd pass;
  if (invocation.passFd >= 0) {
    auto [copy, err] = lifted(invocation.passFd, false);
    if (err) return {started{}, err};
    pass = std::move(copy);
  }
  uniqueFd program;
  if (invocation.programFd >= 0) {
    auto [copy, err] = lifted(invocation.programFd, false);
    if (err) return {started{}, err};
    program = std::move(copy);
  }

  launchPlan plan;
  plan.path = invocation.programFd >= 0 ? nullptr : path.c_str();
  plan.argv = argv.data();
  plan.envp = invocation.env ? envp.data() : environ;
  plan.in = devNull.get();
  plan.out = outPipe.write.get();
  plan.err = errPipe.write.get();
  plan.pass = pass.get();
  plan.program = program.get();
  plan.programIsScript = program.valid() && isScript(program.get());
  plan.identity = invocation.identity ? &*invocation.identity : nullptr;

  const bool needFork = plan.identity != nullptr || plan.program >= 0;
  auto [pid, startErr] = needFork ? forkProgram(plan) : spawnProgram(plan);
  if (startErr) return {started{}, startErr};

  started s;
  s.pid = pid;
  const int pidfd = pidfdOpen(pid);  // close-on-exec by definition
  if (pidfd < 0) {
    const int saved = errno;
    ::kill(pid, SIGKILL);  // not yet reaped, so `pid` is still this child
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {started{}, SysError("pidfd_open", saved)};
  }
  s.pidfd.reset(pidfd);
  s.out = std::move(outPipe.read);
  s.err = std::move(errPipe.read);
  // The child's ends (pipes' write ends, /dev/null, duplicates) close on return.
  return {std::move(s), nullptr};
}

}  // namespace

std::pair<started, error> Launch(const Invocation& invocation) {
  auto [s, err] = launchUnprefixed(invocation);
  if (err) return {started{}, NewError("start \"" + invocation.program + "\": " + err->Error())};
  return {std::move(s), nullptr};
}

}  // namespace quillmere::process

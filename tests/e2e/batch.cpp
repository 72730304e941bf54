/*
 * Runs several plugin processes at once and collects what each one produced. RunTogether writes
 * each input to a file and opens it, along with two output files, as the child's standard streams.
 * It starts each child with SpawnPlain (posix_spawn), or with SpawnAs (fork, then execve after the
 * identity is dropped) when an identity is given. It then polls all children with a non-blocking
 * wait4, records status and resource use into the child's RunResult, and kills the groups still
 * running at the hard deadline. Finally, for each child it kills and reaps what is left of its
 * group, reads the output files, and builds an Exchange.
 */
#include "batch.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Passed to posix_spawn and execve so the plugins inherit the test's environment.
extern char** environ;

namespace quillmere::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// errno is saved before the message is built, so the string work cannot replace it.
[[noreturn]] void Fail(const std::string& what) {
  const int saved = errno;
  throw std::runtime_error(what + ": " + std::strerror(saved));
}

int OpenOrFail(const std::string& path, int flags) {
  // O_CLOEXEC keeps the descriptor from staying open in programs that are executed later. Mode
  // 0600 applies only when O_CREAT creates the file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) Fail("open " + path);
  return fd;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The three standard streams of one plugin process.
struct Streams {
  int in;
  int out;
  int err;
};

// The file actions run in the child, in order, before the program starts. They change to cwd, put
// the three files on descriptors 0 to 2, and close every descriptor from 3 up.
pid_t SpawnPlain(const std::string& binary, char* const argv[], const std::string& cwd, Streams s) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  ::posix_spawn_file_actions_adddup2(&actions, s.in, 0);
  ::posix_spawn_file_actions_adddup2(&actions, s.out, 1);
  ::posix_spawn_file_actions_adddup2(&actions, s.err, 2);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The default set holds every signal except SIGKILL and SIGSTOP, whose dispositions cannot be
  // changed. Together with the empty mask, this keeps the plugin from inheriting blocked or
  // ignored signals, such as the SIGPIPE that RunTogether ignores.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setsigmask(&attr, &empty);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, binary.c_str(), &actions, &attr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, so it is copied into errno for
  // Fail's message. The attribute objects have already been destroyed on both paths.
  if (rc != 0) {
    errno = rc;
    Fail("posix_spawn " + binary);
  }
  return pid;
}

// fork, then in the child only async-signal-safe calls up to execve; the
// identity is dropped last, after everything that needs the test's rights.
pid_t SpawnAs(const std::string& binary, char* const argv[], const std::string& cwd, Streams s, Identity id) {
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    // Every disposition is reset to default, undoing the parent's SIG_IGN for SIGPIPE. SIGKILL and
    // SIGSTOP are skipped because their dispositions cannot be set.
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
    }
    // Exit code 126 marks a failed setup step, 125 a failed identity change and 127 a failed
    // execve, so the exit status tells them apart.
    if (::setpgid(0, 0) != 0 || ::chdir(cwd.c_str()) != 0 || ::dup2(s.in, 0) < 0 || ::dup2(s.out, 1) < 0 ||
        ::dup2(s.err, 2) < 0) {
      ::_exit(126);
    }
    ::closefrom(3);
    // setgroups and setgid need the test's privileges, so both come before setuid; once the uid is
    // dropped, they would fail.
    if (::setgroups(0, nullptr) != 0 || ::setgid(id.gid) != 0 || ::setuid(id.uid) != 0) ::_exit(125);
    ::execve(binary.c_str(), argv, environ);
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so that the group exists before any kill
  return pid;
}

// Bookkeeping for one spawned process. done is set when wait4 reaps the process, so it is never
// waited for twice.
struct Child {
  pid_t pid = -1;
  Clock::time_point start;
  bool done = false;
  std::string out_path;
  std::string err_path;
  RunResult result;
};

// exit_code is -1 and term_signal holds the signal when the process was killed. cpu_seconds adds
// user and system time; for example 1 s + 0.4 s of seconds and 0.3 s of microseconds gives 1.7 s.
void Record(Child& c, int status, const rusage& usage) {
  c.done = true;
  c.result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - c.start);
  c.result.exited = WIFEXITED(status);
  c.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  c.result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  c.result.max_rss_kb = usage.ru_maxrss;
  c.result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Kills what is left in the plugin's group; being the subreaper, we reap it.
void KillLeftovers(pid_t group) {
  // If the group no longer exists, kill fails and there is nothing left to reap.
  if (::kill(-group, SIGKILL) != 0) return;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (Clock::now() < deadline) {
    // Descendants orphaned by the plugin are re-parented to this subreaper, so waiting on the
    // group id can reap them. Polling lasts two seconds at most.
    const pid_t r = ::waitpid(-group, nullptr, WNOHANG);
    if (r < 0 && errno != EINTR) return;  // ECHILD: none left
    // After a member is reaped the loop checks again at once; it sleeps only when members remain
    // and none has ended yet.
    if (r == 0) ::usleep(1000);
  }
}

}  // namespace

// Sets process-wide state before spawning. SIGPIPE is ignored, and this process becomes a child
// subreaper so that orphaned plugin descendants are re-parented here for KillLeftovers to reap.
std::vector<Exchange> RunTogether(const ScratchRoot& scratch, const std::vector<std::string>& inputs,
                                  const BatchOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // mkdtemp replaces the trailing XXXXXX in place, so it writes through dir.data().
  std::string dir = scratch.Path("batch-XXXXXX");
  if (::mkdtemp(dir.data()) == nullptr) Fail("mkdtemp " + dir);

  const std::string binary = BinaryPath();
  std::vector<std::string> args{binary, kConfigName};
  // argv points into the strings of args, so args must outlive every spawn. The list ends with the
  // null pointer that posix_spawn and execve require.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // children is sized once and never grows, so the Child references taken below stay valid.
  std::vector<Child> children(inputs.size());
  // started and ended are wall-clock times for the Exchange; elapsed uses the steady clock.
  const auto started = std::chrono::system_clock::now();
  for (size_t i = 0; i < inputs.size(); ++i) {
    Child& c = children[i];
    const std::string in_path = dir + "/in-" + std::to_string(i);
    c.out_path = dir + "/out-" + std::to_string(i);
    c.err_path = dir + "/err-" + std::to_string(i);
    {
      // The stream is closed at the end of this block, before the file is reopened as standard
      // input, so the child reads the complete input and then end of file.
      std::ofstream in(in_path, std::ios::binary);
      in << inputs[i];
      if (!in.flush()) throw std::runtime_error("cannot write " + in_path);
    }
    const Streams s{OpenOrFail(in_path, O_RDONLY), OpenOrFail(c.out_path, O_WRONLY | O_CREAT | O_TRUNC),
                    OpenOrFail(c.err_path, O_WRONLY | O_CREAT | O_TRUNC)};
    // start is taken just before the spawn, so elapsed includes the plugin's start-up.
    c.start = Clock::now();
    // The parent closes its copies on both paths, because the child has its own after dup2.
    // Otherwise every input would keep three descriptors open in the harness.
    try {
      c.pid = options.identity ? SpawnAs(binary, argv.data(), scratch.agent(), s, *options.identity)
                               : SpawnPlain(binary, argv.data(), scratch.agent(), s);
    } catch (...) {
      ::close(s.in);
      ::close(s.out);
      ::close(s.err);
      throw;
    }
    ::close(s.in);
    ::close(s.out);
    ::close(s.err);
  }

  // One deadline serves the whole batch and is counted from the last spawn.
  const auto hard_deadline = Clock::now() + options.hard_timeout;
  // left counts children not yet reaped. Each round polls every unfinished child without blocking,
  // and the loop ends when left reaches zero.
  for (size_t left = children.size(); left > 0;) {
    for (Child& c : children) {
      if (c.done) continue;
      int status = 0;
      struct rusage usage {};
      const pid_t r = ::wait4(c.pid, &status, WNOHANG, &usage);
      if (r == c.pid) {
        Record(c, status, usage);
        --left;
      } else if (r < 0 && errno != EINTR) {
        Fail("wait4");
      } else if (Clock::now() >= hard_deadline && !c.result.killed_by_harness) {
        ::kill(-c.pid, SIGKILL);
        ::kill(c.pid, SIGKILL);
        // The group and the process itself each get SIGKILL once. The flag stops repeats, and a
        // later wait4 still reaps the child so its record gets completed.
        c.result.killed_by_harness = true;
      }
    }
    // The callback runs once per round, including the round that reaps the last child.
    if (options.while_running) options.while_running();
    if (left > 0) ::usleep(1000);
  }
  const auto ended = std::chrono::system_clock::now();

  std::vector<Exchange> exchanges;
  for (Child& c : children) {
    // Each group is killed even after a normal exit, so background processes left by a plugin do
    // not outlive the batch.
    KillLeftovers(c.pid);
    Exchange x;
    x.run = std::move(c.result);
    x.run.out = Slurp(c.out_path);
    x.run.err = Slurp(c.err_path);
    // The response is parsed from the captured standard output, after the result has been moved in
    // and both output files have been read.
    x.parsed = ParseResponses(x.run.out);
    x.started = started;
    x.ended = ended;
    exchanges.push_back(std::move(x));
  }
  return exchanges;
}

}  // namespace quillmere::e2e

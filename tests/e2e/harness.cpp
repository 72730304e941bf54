/*
 * Implements the scratch root and the process runner. ScratchRoot makes a temporary folder with an
 * "agent" subfolder and offers file helpers relative to it. On destruction it gives the owner full
 * access to every folder and removes the tree. Run builds argv and the environment, then spawns
 * the binary with posix_spawn into its own process group, with pipes for the three standard
 * streams. One poll loop then feeds input, drains both output pipes, reaps the child and enforces
 * the hard deadline plus a two-second drain window. Afterwards it kills and reaps whatever the
 * group still holds. Fd owns each descriptor, so a throw partway through closes them.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quillmere::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  // errno is saved first, because building the message may allocate and change it.
  const int saved = errno;
  throw std::runtime_error(what + ": " + std::strerror(saved));
}

// An owned descriptor; closed at the end of its scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  // Reset closes any descriptor it held, so MakePipe may be given Fd objects that are already
  // open.
  void Reset(int fd) { Close(); fd_ = fd; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void MakePipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps the harness's own pipe ends out of the child; only the copies dup2'd onto 0, 1
  // and 2 survive exec.
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
  read_end.Reset(fds[0]);
  write_end.Reset(fds[1]);
}

void SetNonBlocking(const Fd& fd) {
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl");
}

std::string MakeScratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like an unset one.
  std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                      "/quillmere-e2e-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) Fail("mkdtemp " + templ);
  const std::string agent = templ + "/agent";
  // The agent folder must exist now, because Run makes it the child's working directory.
  if (::mkdir(agent.c_str(), 0755) != 0) Fail("mkdir " + agent);
  return templ;
}

// Makes every folder of the tree writable and searchable by its owner, so
// that the removal cannot be stopped by modes a test (or the plugin) set.
void OpenUpFolders(const fs::path& dir) {
  std::error_code ec;
  // Permissions are widened before the folder is listed, so a folder that was unreadable can still
  // be walked. Errors are ignored.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Symlinked folders are not followed, so modes outside the tree are never changed.
    if (it->is_directory(ec) && !it->is_symlink(ec)) OpenUpFolders(it->path());
  }
}

// Every environment entry, with the overrides applied and PATH prefixed.
std::vector<std::string> BuildEnvironment(const RunSpec& invocation) {
  std::vector<std::string> env;
  std::string path;
  auto overridden = [&invocation](std::string_view name) {
    return std::any_of(invocation.env.begin(), invocation.env.end(),
                       [name](const auto& kv) { return kv.first == name; });
  };
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "PATH") {
      // The min guards against an entry "PATH" with no '='. For example, "PATH=/bin" gives "/bin".
      path = std::string(entry.substr(std::min(entry.size(), name.size() + 1)));
      continue;
    }
    // An overridden variable is dropped here and appended later from invocation.env, so each name
    // appears once.
    if (!overridden(name)) env.emplace_back(entry);
  }
  std::string prefixed;
  for (const auto& dir : invocation.path_prefix) prefixed += dir + ":";
  // For example, prefix {"/x", "/y"} with an inherited "/bin" gives "/x:/y:/bin". A standard list
  // is used when nothing was inherited.
  prefixed += path.empty() ? "/usr/local/bin:/usr/bin:/bin" : path;
  // An explicit PATH override replaces this value entirely, so `path_prefix` then has no effect.
  if (!overridden("PATH")) env.push_back("PATH=" + prefixed);
  for (const auto& [name, value] : invocation.env) env.push_back(name + "=" + value);
  return env;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    // Other bytes appear as hex escapes; for example, a carriage return is shown as "\x0d".
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int MillisUntil(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  // The +1 rounds up so poll does not wake just before the deadline. The clamp keeps the wait
  // between 0 and 1000 ms, so 1500 ms left waits 1000 and an overdue deadline waits 0.
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 1000));
}

}  // namespace

std::string BinaryPath() {
  const char* other = std::getenv("QUILLMERE_E2E_BINARY");
  // A non-empty environment variable wins over the path compiled into the build.
  return other != nullptr && *other != '\0' ? other : QUILLMERE_BINARY;
}
std::string SourceDir() { return QUILLMERE_SOURCE_DIR; }

std::string RunResult::Describe() const {
  std::ostringstream s;
  if (killed_by_harness) s << "KILLED by the harness after the hard time-out; ";
  if (exited) {
    s << "exit status " << exit_code;
  } else {
    s << "ended by signal " << term_signal;
  }
  s << ", " << elapsed.count() << " ms";
  if (pipes_held_open) s << ", its standard streams held open by a descendant";
  // Standard output is cut to its first 3000 bytes and standard error to its last 6000.
  s << "\n--- stdout (" << out.size() << " bytes) ---\n"
    << Printable(std::string_view(out).substr(0, 3000))
    << "\n--- stderr (" << err.size() << " bytes, last 6000) ---\n"
    << Printable(std::string_view(err).substr(err.size() > 6000 ? err.size() - 6000 : 0))
    << "\n---";
  return s.str();
}

ScratchRoot::ScratchRoot() : root_(MakeScratchFolder()) {}

ScratchRoot::~ScratchRoot() {
  std::error_code ec;
  // remove_all cannot delete entries of a folder without write or search permission, so access is
  // restored first. Errors are swallowed so the destructor does not throw.
  OpenUpFolders(root_);
  fs::remove_all(root_, ec);
}

std::string ScratchRoot::Path(std::string_view rel) const { return root_ + "/" + std::string(rel); }

void ScratchRoot::WriteFile(std::string_view rel, std::string_view content, mode_t mode) const {
  const std::string path = Path(rel);
  // `mode` applies only when the file is created, and the umask may narrow it. That is why fchmod
  // below sets the bits on an existing or new file alike.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd.open()) Fail("open " + path);
  size_t done = 0;
  // write may accept only part of the buffer, so the loop continues from `done`.
  while (done < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write " + path);
    done += static_cast<size_t>(n);
  }
  if (::fchmod(fd.get(), mode) != 0) Fail("fchmod " + path);
}

void ScratchRoot::MakeDir(std::string_view rel, mode_t mode) const {
  const std::string path = Path(rel);
  if (::mkdir(path.c_str(), mode) != 0) Fail("mkdir " + path);
}

bool ScratchRoot::Exists(std::string_view rel) const {
  struct stat st;
  // lstat makes a dangling symlink count as existing.
  return ::lstat(Path(rel).c_str(), &st) == 0;
}

std::string ScratchRoot::ReadFile(std::string_view rel) const {
  std::ifstream in(Path(rel), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path(rel));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ScratchRoot::List(std::string_view rel) const {
  std::vector<std::string> names;
  std::error_code ec;
  // An error on opening or iterating ends the loop, giving an empty or partial list.
  for (fs::directory_iterator it(Path(rel), ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

int ScratchRoot::Mode(std::string_view rel) const {
  struct stat st;
  if (::lstat(Path(rel).c_str(), &st) != 0) return -1;
  // 07777 keeps the setuid, setgid and sticky bits as well as the permission bits.
  return static_cast<int>(st.st_mode & 07777);
}

RunResult ScratchRoot::Run(const RunSpec& invocation) const {
  // Writing to a plugin that has already ended must be an error, not a signal.
  ::signal(SIGPIPE, SIG_IGN);
  // Orphans of the plugin become our children, so that they can be reaped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  MakePipe(in_r, in_w);
  MakePipe(out_r, out_w);
  MakePipe(err_r, err_w);
  // With no reader left, the plugin's writes to standard output meet a pipe without a reader.
  if (invocation.stdout_closed) out_r.Close();

  const std::string binary = BinaryPath();
  std::vector<std::string> args{binary};
  args.insert(args.end(), invocation.args.begin(), invocation.args.end());
  std::vector<char*> argv;
  // The char pointers point into `args` and `env`, which must stay alive until posix_spawn
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = BuildEnvironment(invocation);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  const std::string cwd = agent();
  ::posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  ::posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  ::posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  // Descriptors that the test process itself inherited stay out of the plugin.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with nothing blocked, and every catchable signal is reset to default. That
  // includes the SIGPIPE the harness ignores.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attr, 0);
  ::posix_spawnattr_setsigmask(&attr, &empty);
  ::posix_spawnattr_setsigdefault(&attr, &defaults);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, binary.c_str(), &actions, &attr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns its error rather than setting errno, so it is copied for Fail.
    errno = rc;
    Fail("posix_spawn " + binary);
  }
  const auto start = Clock::now();
  // The parent drops the child's ends so the read pipes reach EOF once the plugin and every
  // descendant holding them have closed them.
  in_r.Close();
  out_w.Close();
  err_w.Close();

  const bool writes = invocation.stdin_mode == Stdin::kWriteThenClose ||
                      invocation.stdin_mode == Stdin::kWriteKeepOpen;
  if (invocation.stdin_mode == Stdin::kCloseAtOnce ||
      (invocation.stdin_mode == Stdin::kWriteThenClose && invocation.input.empty())) {
    in_w.Close();
  }
  bool input_pending = writes && !invocation.input.empty();
  if (in_w.open()) SetNonBlocking(in_w);
  if (out_r.open()) SetNonBlocking(out_r);
  SetNonBlocking(err_r);
  // The pidfd makes poll wake when the child exits. If pidfd_open fails the descriptor is -1 and
  // the loop polls every 10 ms instead.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  RunResult result;
  size_t written = 0;
  bool reaped = false;
  const auto hard_deadline = start + invocation.hard_timeout;
  Clock::time_point drain_deadline{};
  char buf[65536];

  auto drain = [&buf](Fd& fd, std::string& into) {
    for (;;) {
      const ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n > 0) {
        into.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // EOF or a real error closes the descriptor; EAGAIN only means nothing is available yet.
      if (n == 0 || errno != EAGAIN) fd.Close();
      return;
    }
  };

  for (;;) {
    const auto now = Clock::now();
    // The kill happens once, to the whole group and to the plugin itself; the loop then waits for
    // wait4 to reap it.
    if (!reaped && now >= hard_deadline && !result.killed_by_harness) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      result.killed_by_harness = true;
    }
    if (reaped) {
      // After reaping, the loop ends once both pipes reached EOF, or at the drain deadline with
      // `pipes_held_open` set.
      if (!out_r.open() && !err_r.open()) break;
      if (now >= drain_deadline) {
        result.pipes_held_open = true;
        break;
      }
    }
    std::vector<pollfd> fds;
    if (input_pending && in_w.open()) fds.push_back({in_w.get(), POLLOUT, 0});
    if (out_r.open()) fds.push_back({out_r.get(), POLLIN, 0});
    if (err_r.open()) fds.push_back({err_r.get(), POLLIN, 0});
    // The pidfd is polled only until reaping; afterwards it would stay readable and make poll
    // return at once.
    if (!reaped && pidfd.open()) fds.push_back({pidfd.get(), POLLIN, 0});
    int wait_ms = 1000;
    if (reaped) {
      wait_ms = MillisUntil(drain_deadline);
    } else if (result.killed_by_harness || !pidfd.open()) {
      wait_ms = 10;
    } else {
      wait_ms = MillisUntil(hard_deadline);
    }
    // poll's results are not inspected: each open descriptor is tried non-blocking every round,
    // and poll only paces the loop.
    if (::poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) Fail("poll");

    if (input_pending && in_w.open()) {
      // The non-blocking write may be partial, and `written` tracks the offset into `input`.
      const ssize_t n = ::write(in_w.get(), invocation.input.data() + written, invocation.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        in_w.Close();  // the plugin closed its end (EPIPE): nothing more goes in
        input_pending = false;
      }
      // With kWriteKeepOpen the pipe stays open here and is closed only once the plugin is reaped.
      if (written == invocation.input.size()) {
        input_pending = false;
        if (invocation.stdin_mode == Stdin::kWriteThenClose) in_w.Close();
      }
    }
    if (out_r.open()) drain(out_r, result.out);
    if (err_r.open()) drain(err_r, result.err);

    if (!reaped) {
      int status = 0;
      struct rusage usage {};
      // wait4 with WNOHANG also returns the plugin's own resource usage, which fills the memory
      // and CPU fields.
      const pid_t r = ::wait4(pid, &status, WNOHANG, &usage);
      if (r == pid) {
        reaped = true;
        result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        result.exited = WIFEXITED(status);
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.max_rss_kb = usage.ru_maxrss;
        result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        in_w.Close();
        // Descendants get two seconds to release the inherited output pipes.
        drain_deadline = Clock::now() + std::chrono::seconds(2);
      } else if (r < 0 && errno != EINTR) {
        Fail("wait4");
      }
    }
  }
  // Background processes that scripts left in the plugin's process group are
  // killed and, being our children now, reaped.
  if (::kill(-pid, SIGKILL) == 0) {
    const auto reap_deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < reap_deadline) {
      const pid_t r = ::waitpid(-pid, nullptr, WNOHANG);
      if (r < 0 && errno != EINTR) break;  // ECHILD: none left
      // After a successful reap the loop tries again at once; it sleeps only when no child is
      // ready.
      if (r == 0) ::usleep(1000);
    }
  }
  return result;
}

}  // namespace quillmere::e2e

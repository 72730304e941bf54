// End-to-end harness: a scratch root per test and a runner that starts the
// plugin binary the way the agent does.
//
// ScratchRoot makes a fresh folder (mkdtemp) with "<root>/agent" as the
// plugin's working directory, so the staging base "../tmp/scripting" lands in
// "<root>/tmp/scripting". The destructor removes the whole tree, also when the
// test failed.
//
// Run() starts the binary with fork-free posix_spawn + execve (no shell), with
// argv[0] the binary's path, the working directory "<root>/agent", a fresh
// process group, an empty signal mask and default signal dispositions. It
// feeds standard input as asked, collects standard output and standard error,
// the exit status and the elapsed wall time, and never waits longer than the
// hard time-out: a child still running then is killed with its whole group.
// Whatever the plugin's group still holds after the plugin ended (background
// processes of scripts) is killed as well, so no test leaves processes behind.
//
// Thread-safety: one ScratchRoot per test; Run() may be called from one
// thread at a time. Failures to set up (mkdtemp, pipe, spawn) throw
// std::runtime_error, which GoogleTest reports as a failed test.
#ifndef QUILLMERE_TESTS_E2E_HARNESS_H_
#define QUILLMERE_TESTS_E2E_HARNESS_H_

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmere::e2e {

// How the plugin's standard input behaves.
enum class Stdin {
  kWriteThenClose,  // write `input`, then close (end of stream)
  kWriteKeepOpen,   // write `input`, keep open until the plugin ended
  kKeepOpen,        // write nothing, keep open until the plugin ended
  kCloseAtOnce,     // end of stream from the start
};

struct RunSpec {
  std::vector<std::string> args;  // argv[1..]; argv[0] is the binary's path
  Stdin stdin_mode = Stdin::kWriteThenClose;
  std::string input;
  // Standard output is a pipe whose read end is closed before the start, so
  // every write to it fails.
  bool stdout_closed = false;
  // Folders put in front of PATH (for fake interpreters).
  std::vector<std::string> path_prefix;
  // Variables added to, or replacing those of, the inherited environment.
  std::vector<std::pair<std::string, std::string>> env;
  std::chrono::milliseconds hard_timeout{60000};
};

struct RunResult {
  std::string out;
  std::string err;
  bool exited = false;  // ended by _exit/exit (exit_code valid)
  int exit_code = -1;
  int term_signal = 0;  // signal that ended the plugin, 0 if none
  bool killed_by_harness = false;
  // Standard output or error still open two seconds after the plugin ended:
  // some descendant inherited the plugin's own standard streams.
  bool pipes_held_open = false;
  std::chrono::milliseconds elapsed{0};  // from start to the plugin's end
  long max_rss_kb = 0;                   // peak resident size of the plugin
  double cpu_seconds = 0;                // user + system time of the plugin

  // A summary for failure messages: status, time, and both streams (cut).
  std::string Describe() const;
};

class ScratchRoot {
 public:
  ScratchRoot();
  ~ScratchRoot();
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  const std::string& root() const { return root_; }
  std::string agent() const { return root_ + "/agent"; }
  // root + "/" + rel.
  std::string Path(std::string_view rel) const;

  // Files relative to the root; parent folders must exist.
  void WriteFile(std::string_view rel, std::string_view content, mode_t mode = 0644) const;
  void MakeDir(std::string_view rel, mode_t mode = 0755) const;
  bool Exists(std::string_view rel) const;
  std::string ReadFile(std::string_view rel) const;
  // Entry names of a folder, sorted; empty when it does not exist.
  std::vector<std::string> List(std::string_view rel) const;
  // Permission bits of an existing path, -1 when it does not exist.
  int Mode(std::string_view rel) const;

  // Starts the plugin binary in "<root>/agent" and waits for it.
  RunResult Run(const RunSpec& invocation) const;

 private:
  const std::string root_;
};

// The path of the binary under test: the build's own, or the one named by the
// environment variable QUILLMERE_E2E_BINARY.
std::string BinaryPath();
// The source tree (for checking the caller positions of log lines).
std::string SourceDir();

}  // namespace quillmere::e2e

#endif  // QUILLMERE_TESTS_E2E_HARNESS_H_

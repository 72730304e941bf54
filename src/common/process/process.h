// The process runner: starts a program directly (never through a shell) and collects
// its standard output and standard error into separate buffers.
//
// What a started program gets:
//  - the program found through the plugin's own PATH when its name has no '/' (the
//    PATH of a replaced environment plays no part; empty and relative PATH entries
//    are skipped), or an open file executed directly;
//  - argv[0] the program name as given, then the arguments;
//  - the plugin's environment, or exactly the entries of a replaced one;
//  - standard input from /dev/null, standard output and standard error on two pipes,
//    no other descriptor (except the one handed over on request, see Invocation::passFd);
//  - an empty signal mask and every signal at its default disposition (the plugin
//    ignores SIGPIPE; its programs do not);
//  - the plugin's working directory;
//  - optionally another identity: user and group ID with an empty supplementary group
//    list. The identity is dropped in the order supplementary groups, group, user,
//    each step checked; when a step fails the program is not run at all.
//
// A run is complete when the program itself has ended: the bytes already in its pipes
// at that moment are read and the rest is left to whoever still holds the pipes, so a
// background process started by the program never holds a run.
//
// Ownership: a Child owns its process. Destroying a Child that has not been collected
// to its end kills the program (SIGKILL) and reaps it; no path leaves a zombie. The
// caller owns the output buffers passed to Collect.
//
// Thread-safety: Run may be called from any thread. A Child must be used by one thread
// at a time. The process must not reap children it did not wait for itself (no
// SIGCHLD set to SIG_IGN, no waitpid(-1)), or the exit status is lost.
//
// Failure behaviour: a program that cannot be found or started is a start error, never
// an exit status; unexpected system-call failures while collecting kill and reap the
// program and are returned as the run's error. Error texts carry the system's text.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/error.h"
#include "common/process/uniqueFd.h"

namespace quillmere::process {

struct Identity {
  uint32_t uid;
  uint32_t gid;
};

// The descriptor number at which a program receives Invocation::passFd.
inline constexpr int kPassedFd = 3;

struct Invocation {
  // Found through the plugin's PATH when it has no '/'; used as given otherwise.
  // Always argv[0]. Must not be empty.
  std::string program;
  // The arguments after argv[0].
  std::vector<std::string> args{};
  // nullopt: the plugin's environment; set: exactly these "NAME=value" entries.
  std::optional<std::vector<std::string>> env{};
  // Set: run as this user and group with no supplementary groups.
  std::optional<Identity> identity{};
  // >= 0: execute this open file instead of looking `program` up (execveat with
  // AT_EMPTY_PATH). A binary is executed from the descriptor and nothing of it reaches
  // the program. A script ("#!" in its first two bytes, read with pread, so the
  // descriptor must be readable) is different: its interpreter receives the path
  // "/dev/fd/N" and must open it, so the descriptor stays open in the program as
  // N = 3 (4 when passFd is also set). The caller keeps ownership of the descriptor.
  int programFd = -1;
  // >= 0: handed to the program as descriptor kPassedFd, open across the exec, so that
  // for example an interpreter can read a script the plugin opened safely as
  // "/dev/fd/3". Opening that path re-opens the file with the program's own
  // permissions. The caller keeps ownership of the descriptor.
  int passFd = -1;
};

// What Run yields. `exitErr` is null when the program ended with status 0; otherwise
// the start error ("start \"bash\": executable file not found in search path"),
// "exit status N", or "signal: <name>" (for example "signal: killed").
struct Result {
  std::string out;
  std::string err;
  error exitErr;
};

// Starts `invocation` and collects both outputs until the program has ended, with no
// deadline.
[[nodiscard]] Result Run(const Invocation& invocation);

// A started program whose outputs are collected into caller-owned buffers.
class Child {
 public:
  // Starts `invocation`. On success returns the child and null; on failure null and the
  // start error, with no process left behind.
  [[nodiscard]] static std::pair<std::unique_ptr<Child>, error> Start(const Invocation& invocation);

  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills the program if it is still running, and reaps it.
  ~Child();

  enum class Status { exited, deadline };

  // Appends the program's output to `out` and `err` until the program has ended
  // (Status::exited with its exit error, null for status 0) or `deadline` has passed
  // (Status::deadline, null error; the program keeps running and Collect may be
  // called again). Returns at once with Status::deadline when `deadline` has already
  // passed; time_point::max() means no deadline. After the end has been collected,
  // further calls return Status::exited and the same error without touching the
  // buffers. An unexpected system failure kills and reaps the program and is
  // returned with Status::exited. The buffers are written only during this call: after
  // a deadline the caller may replace or read them while the program still runs.
  [[nodiscard]] std::pair<Status, error> Collect(std::string& out, std::string& err,
                                                 std::chrono::steady_clock::time_point deadline);

  // Sends SIGKILL to the program only (not to processes it started). Succeeds without
  // effect when the program has ended but its end was not collected yet; fails with
  // "kill: process already finished" once Collect has returned Status::exited.
  [[nodiscard]] error Kill();

  pid_t Pid() const { return pid_; }

 private:
  Child(pid_t pid, uniqueFd pidfd, uniqueFd out, uniqueFd err);

  // Reads what the pipe `fd` holds now, at most one buffer-full, into `to`. Returns
  // false at end of file; an error for a failed read.
  [[nodiscard]] std::pair<bool, error> readSome(uniqueFd& fd, std::string& to);
  // Reads exactly the bytes the pipe holds now into `to`.
  [[nodiscard]] error drain(uniqueFd& fd, std::string& to);
  // Collects the end of the program: drains and closes the pipes, reaps it.
  void finish(std::string& out, std::string& err);
  // Kills and reaps after a failure of the collector itself; `failure` becomes the
  // exit error.
  std::pair<Status, error> abandon(error failure);
  void reap();

  const pid_t pid_;
  uniqueFd pidfd_;
  uniqueFd out_;
  uniqueFd err_;
  bool reaped_ = false;
  error exitErr_;
  std::unique_ptr<char[]> buf_;
};

}  // namespace quillmere::process

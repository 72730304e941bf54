// Starting a program: the part of the runner between a Invocation and a running process.
//
// Launch prepares everything a child needs before any process exists (the resolved
// path, argv and envp arrays, /dev/null, the pipes, duplicates of the caller's
// descriptors), then starts the program with posix_spawn, or with fork when an
// identity must be dropped or an open file executed. Once the program runs, the
// parent keeps only the read ends of the pipes and a pidfd of the child.
//
// Safe to call from several threads at once. On failure nothing is left behind: no
// descriptor and no process.
#pragma once

#include <sys/types.h>

#include <utility>

#include "common/errors/error.h"
#include "common/process/process.h"
#include "common/process/uniqueFd.h"

namespace quillmere::process {

// A running program: its pid, a pidfd that becomes readable when it ends, and the
// read ends (non-blocking, close-on-exec) of its standard output and error pipes.
struct started {
  pid_t pid = -1;
  uniqueFd pidfd;
  uniqueFd out;
  uniqueFd err;
};

// Starts `invocation`. Errors read "start \"<program>\": <detail>".
[[nodiscard]] std::pair<started, error> Launch(const Invocation& invocation);

// Every descriptor in a launchPlan is at least this number, so that placing them at
// 0..4 and the report pipe just above can never overwrite one still to be placed.
inline constexpr int kFirstSourceFd = 10;

// What the two starting paths need, all prepared in the parent.
struct launchPlan {
  const char* path = nullptr;  // for execve / posix_spawn; null when `program` is used
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int in = -1;                   // becomes 0
  int out = -1;                  // becomes 1
  int err = -1;                  // becomes 2
  int pass = -1;                 // >= 0: becomes kPassedFd, open across exec
  int program = -1;              // >= 0: executed with execveat(AT_EMPTY_PATH)
  bool programIsScript = false;  // keep `program` open across exec for the interpreter
  const Identity* identity = nullptr;
};

// posix_spawn path: no identity change, `plan.path` set. Returns the pid or the error.
[[nodiscard]] std::pair<pid_t, error> spawnProgram(const launchPlan& plan);

// fork path: drops the identity when set, executes `plan.program` or `plan.path`.
// Failures in the child come back through a close-on-exec pipe; the failed child is
// reaped before returning.
[[nodiscard]] std::pair<pid_t, error> forkProgram(const launchPlan& plan);

}  // namespace quillmere::process

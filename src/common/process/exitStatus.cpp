/*
 * Turns a waitpid status into an error value. A clean exit gives null, another exit code or an
 * ending signal gives a text, and any other status gives its raw number; SignalName supplies the
 * signal's readable name.
 */
#include "common/process/exitStatus.h"

#include <signal.h>
#include <sys/wait.h>

namespace quillmere::process {

std::string SignalName(int sig) {
  switch (sig) {
    case SIGHUP:
      return "hangup";
    case SIGINT:
      return "interrupt";
    case SIGQUIT:
      return "quit";
    case SIGILL:
      return "illegal instruction";
    case SIGTRAP:
      return "trace/breakpoint trap";
    case SIGABRT:
      return "aborted";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "floating point exception";
    case SIGKILL:
      return "killed";
    case SIGUSR1:
      return "user defined signal 1";
    case SIGSEGV:
      return "segmentation fault";
    case SIGUSR2:
      return "user defined signal 2";
    case SIGPIPE:
      return "broken pipe";
    case SIGALRM:
      return "alarm clock";
    case SIGTERM:
      return "terminated";
    case SIGSTKFLT:
      return "stack fault";
    case SIGXCPU:
      return "CPU time limit exceeded";
    case SIGXFSZ:
      return "file size limit exceeded";
    case SIGVTALRM:
      return "virtual timer expired";
    case SIGPROF:
      return "profiling timer expired";
    case SIGIO:
      return "I/O possible";
    case SIGPWR:
      return "power failure";
    case SIGSYS:
      return "bad system call";
    default:
      // Any signal not listed, such as a real-time one, is given by its decimal number.
      return std::to_string(sig);
  }
}

error ExitError(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    // For example, exit code 3 gives "exit status 3"; only code 0 gives no error.
    return code == 0 ? nullptr : NewError("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(waitStatus)) {
    std::string text = "signal: " + SignalName(WTERMSIG(waitStatus));
    // WCOREDUMP is checked only inside the signal case: SIGSEGV with a dump reads "signal:
    // segmentation fault (core dumped)".
    if (WCOREDUMP(waitStatus)) text += " (core dumped)";
    return NewError(std::move(text));
  }
  // waitpid without WUNTRACED/WCONTINUED reports only ends; keep the raw value if not.
  return NewError("wait status " + std::to_string(waitStatus));
}

}  // namespace quillmere::process

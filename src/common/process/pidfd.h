// Process file descriptors through the system calls themselves.
//
// The C library's <sys/pidfd.h> of this platform declares its functions without C
// linkage, so C++ cannot call them; these wrappers make the same calls directly.
// Both return -1 and set errno on failure, like the library functions.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace quillmere::process {

// A close-on-exec descriptor that becomes readable when process `pid` ends.
inline int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Sends `sig` to the process of `pidfd`; never to a later process with the same pid.
inline int pidfdSendSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace quillmere::process

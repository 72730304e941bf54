// The error value of a program's end, from a waitpid(2) status.
//
// Pure functions; safe on any thread.
#pragma once

#include <string>

#include "common/errors/error.h"

namespace quillmere::process {

// Null for exit status 0; "exit status N" for another exit status; "signal: <name>"
// for a program ended by a signal, followed by " (core dumped)" when it dumped core.
[[nodiscard]] error ExitError(int waitStatus);

// The readable name of a signal ("killed" for SIGKILL, "terminated" for SIGTERM, ...),
// or its number in decimal when it has none.
std::string SignalName(int sig);

}  // namespace quillmere::process

// The command-line application: one default action and the "Version" command.
//
// `Create` builds the application from the program's metadata (GetMetadata, whose
// error is not looked at) and runs it on the full argument list, argument 0
// included:
//   - "--help" / "-h" prints the help text (name, usage text, the "Version" command
//     in the category named by the product, compile time and legal notice);
//     "--version" prints the product version; both end the run without an error;
//   - an argument 1 of "Version" runs the Version command: it writes the version
//     record (common/app/version.h) and then ends the output (CloseOutput in
//     common/app/output.h); its error is the write's error. The command takes no
//     arguments or options of its own besides help;
//   - anything else runs `action` with the positional arguments. Options are read
//     only before the first positional argument; from there on every argument is
//     passed on unchanged, so a log path or a second word "Version" reaches the
//     action. An unknown option before the first positional argument (any
//     argument 1 beginning with "-" but the known options and "-" alone) is
//     refused: the parser's error and the help text are written to the output and
//     the error is returned; the action does not run.
// All text goes to `out`, which is standard output except in tests.
//
// Never throws (CLI11's and any other exception is turned into an error). Not
// reentrant with respect to `out`: one run at a time per output.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/errors/error.h"

namespace quillmere::app {

// The default action: receives the positional arguments, returns the run's error.
using Execute = std::function<error(const std::vector<std::string>& args)>;

inline constexpr int kStandardOutput = 1;

[[nodiscard]] error Create(const Execute& action, int argc, const char* const* argv, int out = kStandardOutput);

}  // namespace quillmere::app

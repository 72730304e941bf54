// The default action of the command line: resolve the configuration path, read the
// configuration, reconfigure the process logger and serve the one request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/errors/error.h"

namespace quillmere::mainpkg {

// Writes `text` to standard output, whole, ignoring failures (nothing is left to
// report them to).
void writeStdout(std::string_view text);

// The default names, replaced by arguments 1 and 2 when the list has more than five
// entries.
struct DefaultNames {
  std::string config;
  std::string log;
};
DefaultNames initArgs(const std::vector<std::string>& args);

// Runs the default action on the process's own argument list `args`. Ends the process
// with exit status 1 when the logger cannot be reconfigured.
[[nodiscard]] error DefaultAction(const std::vector<std::string>& args);

}  // namespace quillmere::mainpkg

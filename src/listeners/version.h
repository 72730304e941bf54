// The interpreter version check: runs the interpreter's version script and compares
// the installed major version with the one the script was tested on.
#pragma once

#include <string>

#include "common/errors/error.h"
#include "model/executorsList.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

struct VersionCheck {
  std::string out;      // the version run's standard output
  std::string err;      // its standard error
  std::string warning;  // the version warning, or empty
  error failure;
  std::string category;
};

// Writes `ScriptVersBody` into `scriptPath` (mode 0644 & umask, truncating) and runs
// the interpreter named exactly as the task spells it on `staged.ScriptArguments`.
// `scriptPath` is the staged script file, or a private stand-in when the staged file
// lies in a folder another user controls (the arguments are then rewritten to it).
[[nodiscard]] VersionCheck versionComparison(const tasking::ScriptPluginInputMessage& task,
                                             const model::Executor& staged);
// The same with `OldScriptVersBody`.
[[nodiscard]] VersionCheck oldVersionComparison(const tasking::ScriptPluginInputMessage& task,
                                                const model::Executor& staged);

// Parses the installed major version: the text before the first "." as a decimal
// 32-bit integer with an optional sign and nothing else.
[[nodiscard]] bool parseMajorVersion(std::string_view output, int32_t& major);

}  // namespace quillmere::listeners

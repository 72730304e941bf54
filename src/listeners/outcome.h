// What a script run yields, and the forming of a result message from it.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/error.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

// The run outcome: both output buffers, an error (not the exit status) and the error
// category ("" only after a caught failure of the run itself).
struct RunOutcome {
  std::string out;
  std::string err;
  error failure;
  std::string category;
};

// The result message of a run: "Failed" when an error is given or `stderrText` is not
// empty; "stdout" is `message` followed by `stdoutText` (moved in, never copied when
// `message` is empty); "stderr" is the error's text and `stderrText` joined by ". ".
// The caller sets the identifiers, the category, the context and who executed it.
tasking::ScriptPluginReturnMessage formResponse(std::string stdoutText, std::string_view stderrText,
                                                std::string_view message, const error& err);

}  // namespace quillmere::listeners

// Identical-output suppression: decides, from a small state file shared by every
// plugin process on the machine, whether a run's output is sent or suppressed.
//
// The state file is a JSON array of `ScriptExecutionDetails`, one per script origin
// in the order origins were first seen. For each origin it keeps the MD5 digest of
// the last output (standard output immediately followed by standard error) and the
// counters of the current cycle: an unchanged output is sent `send` times in a row,
// then suppressed `suppress` times, and so on; any change starts a new cycle with a
// send.
//
// Concurrency: a decision holds an exclusive `flock` on "<state path>.lock" from
// before the read until after the rewrite, and the rewrite replaces the state file
// in one step (a temporary file in the same folder, synced, then renamed over it).
// So concurrent processes lose no update and no reader ever sees a torn file. The
// lock file is left in place; removing it would let two processes lock different
// files.
//
// Failure behaviour: errors are returned as values, with the system's text. A state
// file that exists but cannot be decoded is moved aside (kept for inspection) and
// the decision proceeds from an empty list, reported through `warning`. Files are
// created with mode 0666 reduced by the file-creation mask. Every descriptor is
// close-on-exec. The functions keep no state between calls and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/error.h"

namespace quillmere::listeners {

// One record of the state file; members are written in this order.
struct ScriptExecutionDetails {
  std::string OriginID;
  std::string HashOfOutput;  // 32 lower-case hexadecimal digits
  int32_t ActualSendIdenticalCounter = 0;
  int32_t ActualSuppressIdenticalCounter = 0;
};

// The decision for one finished run. When `err` is set the caller answers with an
// error and the result is lost; `send` then holds the decision if one was made (a
// failed rewrite) and false otherwise. `warning` is non-empty when a corrupt state
// file was moved aside; the caller logs it at Error.
struct IdenticalDecision {
  bool send = true;
  error err;
  std::string warning;
};

// Applies the cycle rules for `originID` to the outputs of one run and rewrites the
// state file at `statePath`. The outputs are hashed in place. REQUIRES: `originID`
// non-empty and both counters non-zero (otherwise the caller does not suppress).
// Errors: the state file cannot be created (a missing folder included), locked, read,
// moved aside or rewritten.
[[nodiscard]] IdenticalDecision validateIdenticalOutputs(std::string_view stdoutBytes, std::string_view stderrBytes,
                                                         std::string_view originID, int32_t sendIdenticalCounter,
                                                         int32_t suppressIdenticalCounter,
                                                         const std::string& statePath);

// Creates `path` empty when asking whether it exists answers that it does not. Any
// other answer, a failed question included, returns no error; so does losing a race
// to another creator. Returns the creation error otherwise.
[[nodiscard]] error createFileIfNotExist(const std::string& path);

// Writes `value` to `path` as a two-space indented JSON array ("[]" when empty, no
// line feed after the closing bracket), replacing the file in one step. A file that
// exists keeps its mode and must be writable by this process, as it would have to be
// for an update in place; a new one gets 0666 reduced by the file-creation mask. On
// error the file at `path` is unchanged and no temporary file is left behind.
[[nodiscard]] error writeJSONtoFile(const std::vector<ScriptExecutionDetails>& value, const std::string& path);

}  // namespace quillmere::listeners

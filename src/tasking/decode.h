// Decoding of the task message from its JSON text.
//
// Rules:
//   - the text holds exactly one JSON object with nothing but JSON white space
//     around it (a byte-order mark is not white space);
//   - member names are matched to the fields without regard to ASCII letter case;
//     other members are ignored whatever their value; when a name appears more than
//     once (in any letter case) the later value wins, except that
//   - a JSON null leaves the field as it is, so a null or missing member gives the
//     zero value (empty text, 0, the zero time);
//   - text fields take JSON strings only; integer fields take JSON integers only
//     (no fraction, no exponent, no quotes) within the signed 32-bit range;
//     "waitTime" takes an RFC 3339 text (common/timeutil/timeparse.h); "script"
//     takes an object;
//   - the text must be valid JSON, strings valid UTF-8.
// Anything else fails with an error naming the field and the value's JSON type,
// e.g. "json: cannot decode number 2147483648 into field script.executorVersion of
// type int32". Error texts stay short: quoted input is cut to a few dozen bytes.
//
// Strings are moved out of the parser, never copied again, so a body of many
// megabytes costs one pass. Never throws; safe on any thread.
#pragma once

#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "tasking/messages.h"

namespace quillmere::tasking {

// On success: the task and no error. On failure: an empty task and the error.
[[nodiscard]] std::pair<ScriptPluginInputMessage, error> DecodeTask(std::string_view bytes);

}  // namespace quillmere::tasking

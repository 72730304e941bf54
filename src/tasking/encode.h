// Encoding of the result message as its JSON text.
//
// The members are written in this order, every one always present: "executionID",
// "originID", "status", "stdout", "stderr", "result", "timestampUTC",
// "errorCategory", "executionContext", "executedBy". "result" is the empty text
// when `Result` is absent, the text when it holds one, or an array of objects whose
// members are texts in ascending byte order of their names. "timestampUTC" is the
// RFC 3339 text in UTC (common/timeutil/timetext.h). Texts go through the JSON
// writer with the HTML escapes on (common/jsonwriter/escape.h).
//
// The output is reserved once for the sizes of all texts plus a margin and written
// in one pass, without intermediate copies of the outputs. Never throws; safe on
// any thread.
#pragma once

#include <string>
#include <utility>

#include "common/errors/error.h"
#include "tasking/messages.h"

namespace quillmere::tasking {

// On success: the JSON text and no error. Fails (empty text and an error) when the
// timestamp's year lies outside 0000..9999, which RFC 3339 cannot write, or when
// memory runs out.
[[nodiscard]] std::pair<std::string, error> EncodeResult(const ScriptPluginReturnMessage& r);

}  // namespace quillmere::tasking

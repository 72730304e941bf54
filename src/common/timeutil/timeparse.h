// Reading points in time from the two text forms the system receives.
//
// `ParseRFC3339`: "YYYY-MM-DDTHH:MM:SS[.F](Z|+HH:MM|-HH:MM)" with a fraction of 1 to
// 9 digits. The letters T and Z may also be written in lower case, which RFC 3339
// (section 5.6) allows. Month, day (leap years included), hour (< 24), minute
// (< 60), second (< 60, no leap second) and the offset (hours < 24, minutes < 60)
// are range-checked; any other text is an error. The result is the instant in UTC.
//
// `ParseRFC1123Z`: "Mon, 09 Mar 2026 08:00:35 +0000" — a three-letter English day
// name (any of the seven; it is not checked against the date), comma, blank,
// two-digit day, blank, three-letter English month name, blank, four-digit year,
// blank, HH:MM:SS, blank, a sign and four zone digits HHMM.
//
// On failure both return the zero time and an error whose text quotes the input.
// Pure; safe on any thread.
#pragma once

#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/timeutil/timeutil.h"

namespace quillmere::timeutil {

[[nodiscard]] std::pair<Time, error> ParseRFC3339(std::string_view text);

[[nodiscard]] std::pair<Time, error> ParseRFC1123Z(std::string_view text);

}  // namespace quillmere::timeutil

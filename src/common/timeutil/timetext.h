// Printed forms of points in time, all in UTC.
//
// `FormatRFC3339`: "2026-03-09T08:00:35.25Z" — date, "T", time of day, a fraction
// of up to nine digits without trailing zeros (none when the fraction is zero) and
// "Z". The zero time prints as 0001-01-01T00:00:00Z. Years 0000..9999 print with
// four digits; a year outside that range (only reachable through arithmetic) prints
// with as many digits as it needs and a leading "-" when negative.
//
// `FormatTimeText`: "2026-03-09 08:00:35.25 +0000 UTC" — the same fields with a
// blank in place of "T", the fraction only when non-zero, then " +0000 UTC".
// `formatValue` makes %v and %+v of a `Time` print this form (common/format).
//
// All are pure, never fail and are safe on any thread.
#pragma once

#include <string>

#include "common/timeutil/timeutil.h"

namespace quillmere::timeutil {

std::string FormatRFC3339(const Time& t);

std::string FormatTimeText(const Time& t);

void formatValue(std::string& out, const Time& t, bool withFieldNames);

}  // namespace quillmere::timeutil

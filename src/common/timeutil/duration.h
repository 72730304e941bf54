// Duration texts: reading ("1m30s", "300ms", "-1.5h") and printing ("2m30s").
//
// Syntax read by `ParseDuration`: an optional sign "+" or "-", then one or more
// terms with nothing between them; a term is a decimal number (5, 5.25, .5 or 5.)
// followed by a unit: "h", "m", "s", "ms", "us", "µs" (U+00B5), "μs" (U+03BC) or
// "ns". "0" alone (with or without a sign) is zero. Fractions are exact to the
// nanosecond (digits below a nanosecond are cut off). The empty text, blanks, a
// number without a unit, an unknown unit and a total beyond the int64 range of
// nanoseconds are errors whose text quotes the input.
//
// `FormatDuration` prints the shortest exact form: "0s"; under one second in the
// largest of ns, µs (U+00B5) and ms in which the value is at least 1 ("42ns",
// "250µs", "1.5ms"); otherwise hours, minutes and seconds with up to nine fraction
// digits, minutes always printed after hours ("1.5s", "2m30s", "1h0m0s",
// "72h3m0.5s"); a leading "-" when negative. Every value, the minimum included,
// prints without overflow.
//
// Both are pure and safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/timeutil/timeutil.h"

namespace quillmere::timeutil {

// On success: the duration and no error. On failure: zero and the error.
[[nodiscard]] std::pair<Duration, error> ParseDuration(std::string_view text);

std::string FormatDuration(Duration d);

}  // namespace quillmere::timeutil

// Conversion of XML script output into a list of JSON objects.
//
// `Parse` reads the first element of a buffer into `Objects` (see model.h): text,
// comments and declarations before it are skipped, and whatever follows its end tag
// is never looked at, even when it is malformed. `Convert` turns that into one
// name-to-value mapping per "Object" element, in document order; a later property
// replaces an earlier one of the same name, and the mapping iterates in ascending
// byte order of the names.
//
// Both return std::nullopt when the buffer holds no element or is not well-formed
// XML up to the end of the first element (or memory runs out); a first element
// without "Object" children gives an empty list. The buffer is read in place; it is
// never copied whole.
//
// Safety: no external entity or external DTD is ever read, and the expansion of
// internal entities is held to a bounded amplification of the input, so a crafted
// document cannot exhaust memory or time. Safe on any thread; no shared state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xmltojson/model.h"

namespace quillmere::xmltojson {

[[nodiscard]] std::optional<Objects> Parse(std::string_view xml);

[[nodiscard]] std::optional<std::vector<std::map<std::string, std::string>>> Convert(std::string_view xml);

}  // namespace quillmere::xmltojson

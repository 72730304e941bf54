// Reads source positions for code addresses from the DWARF line table of an object
// (sections .debug_line, .debug_line_str and .debug_str; DWARF versions 2 to 5).
//
// The whole table is run once for all addresses of a call. Malformed or unsupported
// units are skipped; an address that no unit covers gets an empty position. Never
// throws for malformed input; safe on any thread (it only reads the given bytes).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::exception {

struct sourcePosition {
  std::string file;  // empty when not found
  int line = 0;
};

struct debugSections {
  std::string_view line;     // .debug_line
  std::string_view lineStr;  // .debug_line_str
  std::string_view str;      // .debug_str
};

// One position per address of `addresses` (addresses of the object file, before
// relocation), in the same order.
std::vector<sourcePosition> findLines(const debugSections& sections, std::span<const std::uint64_t> addresses);

}  // namespace quillmere::exception

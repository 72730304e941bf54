// ASCII letter-case folding, for keys and names that match without regard to case.
// Bytes outside A-Z are compared and kept unchanged. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::textutil {

// True when `a` and `b` are equal once ASCII letters are lower-cased.
bool EqualFold(std::string_view a, std::string_view b);

// `s` with ASCII letters lower-cased.
std::string ToLower(std::string_view s);

}  // namespace quillmere::textutil

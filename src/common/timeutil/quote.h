// Quoting of input texts inside this package's error texts.
//
// `Quote` wraps a text in double quotes with '"' and '\' escaped and every byte
// outside printable ASCII written as \xNN, so an error text stays one readable line
// whatever the input held. Pure; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::timeutil {

std::string Quote(std::string_view text);

}  // namespace quillmere::timeutil

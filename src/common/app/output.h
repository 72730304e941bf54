// Writing to and closing an output descriptor, for the command-line application.
//
// `WriteAll` writes every byte, continuing after partial writes and EINTR; on
// failure it returns the system's error text. `CloseOutput` ends the output: it puts
// the null device in place of `fd` (so the reader sees end of file while the
// descriptor number cannot be reused by a later open) and falls back to a plain
// close when the null device cannot be opened. Safe on any thread for distinct fds.
#pragma once

#include <string_view>

#include "common/errors/error.h"

namespace quillmere::app {

[[nodiscard]] error WriteAll(int fd, std::string_view bytes);

[[nodiscard]] error CloseOutput(int fd);

}  // namespace quillmere::app

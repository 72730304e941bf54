// Writing a whole file relative to a folder descriptor.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "common/errors/error.h"

namespace quillmere::listeners {

// Creates or truncates `name` in the folder `dirFd` (AT_FDCWD: the working directory)
// with `mode` (reduced by the file-creation mask; an existing file keeps its mode),
// never following a symbolic link, and writes `body` whole. `beforeClose`, when given,
// runs on the open descriptor after the write. Errors name `path`.
[[nodiscard]] error writeFileAt(int dirFd, const std::string& name, std::string_view body, mode_t mode,
                                const std::string& path, const std::function<void(int fd)>& beforeClose = {});

}  // namespace quillmere::listeners

// Program lookup through a search path.
//
// Pure function of its arguments and the file system; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"

namespace quillmere::process {

// Finds `program` the way the runner starts it. A name containing '/' is returned
// unchanged (relative names stay relative to the working directory) and is not
// checked here: starting it reports what is wrong with it. Otherwise each entry of
// `searchPath` (':'-separated) is tried in order and the first regular file with an
// execute bit set is returned as "<entry>/<program>". Empty and relative entries are
// skipped, so a bare name never resolves to a file of the working directory.
// On failure returns the error "executable file not found in search path".
[[nodiscard]] std::pair<std::string, error> FindProgram(std::string_view program, std::string_view searchPath);

}  // namespace quillmere::process

// The writer of the FILE destination.
//
// Thread-safety: the returned writer serialises its own writes.
#pragma once

#include <memory>

#include "common/runtime/logger/config.h"
#include "common/runtime/logger/logger.h"

namespace quillmere::logger {

// The output writer for a FILE logger. REQUIRES: the caller has applied the defaults
// of `cfg` (fileName, maxSize, maxAge, maxBackups), so its fields hold the values to
// use. The file is not opened here; the first write opens it.
//
// Until the rotating log-file writer is part of the build, this returns a writer that
// opens nothing and drops every line.
std::shared_ptr<Writer> newFileWriter(const Config& cfg);

}  // namespace quillmere::logger

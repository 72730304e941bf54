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
// use. The result is a rotatingWriter (rotating.h) for FileName, rotating at MaxSize
// megabytes of 1,048,576 bytes and keeping MaxBackups backups for MaxAge days. The
// file is not opened here; the first write opens it.
std::shared_ptr<Writer> newFileWriter(const Config& cfg);

}  // namespace quillmere::logger

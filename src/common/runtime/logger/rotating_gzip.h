// Gzip compression of one log backup.
//
// Safe on any thread for distinct files. Nothing is thrown.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "common/errors/error.h"

namespace quillmere::logger::rotation {

// Compresses the file `src` into the gzip file `dst` (created or truncated), gives
// `dst` the permission bits of `src` and, when running as root, its owner and group,
// and then removes `src` while holding `names`. The writer holds `names` while it
// takes a backup name, so it never sees `src` gone without the finished `dst` there,
// and never gives a new backup a name whose compressed copy is about to appear.
//
// On failure, or when `stop` becomes true during the work, `dst` is removed, `src`
// is kept and the error is returned. REQUIRES: `src` is a regular file.
[[nodiscard]] error gzipBackup(const std::string& src, const std::string& dst, const std::atomic<bool>& stop,
                               std::mutex& names);

}  // namespace quillmere::logger::rotation

// One tidying pass over the backups of a rotating log file.
//
// The pass lists the log folder's backups (see rotating_names.h; other entries,
// folders and symbolic links are ignored), newest first by the time in their names,
// then:
//   1. keeps the newest `maxBackups` of them, a backup and its ".gz" copy counting as
//      one, and deletes the rest (no limit when `maxBackups` is 0 or less);
//   2. deletes those whose time is more than `maxAgeDays` times 24 hours before `now`
//      (no limit when `maxAgeDays` is 0 or less);
//   3. compresses each remaining uncompressed backup into its name followed by ".gz"
//      and deletes the uncompressed file.
//
// Failures are skipped, not reported: a file that cannot be deleted or compressed
// stays as it is and the pass goes on. When `stop` becomes true the pass ends early,
// leaving every backup whole. Safe to run on any thread; one pass at a time per folder.
#pragma once

#include <atomic>
#include <mutex>

#include "common/runtime/logger/rotating_names.h"

namespace quillmere::logger::rotation {

struct tidyRules {
  logPath path;
  long long maxBackups = 0;
  long long maxAgeDays = 0;
  // The writer's lock over backup names (see gzipBackup). REQUIRES: outlives the pass.
  std::mutex* names = nullptr;
};

void tidyBackups(const tidyRules& rules, wallClock::time_point now, const std::atomic<bool>& stop);

}  // namespace quillmere::logger::rotation

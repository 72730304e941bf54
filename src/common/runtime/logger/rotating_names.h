// Names of a rotating log file and of its backups.
//
// A log file "dir/stem.ext" has backups named "stem-<time>.ext", optionally followed
// by ".gz" once compressed, where <time> is the UTC point of the rotation written as
// "YYYY-MM-DDTHH-MM-SS.mmm" (year-month-day, T, hour-minute-second, milliseconds).
// The extension is the part of the base name from its last full stop ("" when none).
//
// Pure functions on texts; safe on any thread; nothing here fails.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::logger::rotation {

using wallClock = std::chrono::system_clock;

// The parts of a log file path.
struct logPath {
  std::string dir;   // folder part ("." for a bare file name)
  std::string stem;  // base name without the extension
  std::string ext;   // extension with its full stop, or ""
};

logPath splitLogPath(std::string_view fileName);

// "YYYY-MM-DDTHH-MM-SS.mmm" for `t` in UTC, milliseconds truncated.
std::string backupTimeText(wallClock::time_point t);

// The full path of the uncompressed backup of `p` made at `t`.
std::string backupPath(const logPath& p, wallClock::time_point t);

// One backup found in the log folder.
struct backupEntry {
  std::string name;                      // base name as found
  std::string uncompressed;              // base name without ".gz"
  wallClock::time_point time;            // the time in the name (millisecond precision)
  bool compressed = false;               // name ends in ".gz"
};

// The backup described by the base name `name`, or nothing when `name` is not
// "stem-<time>.ext" or "stem-<time>.ext.gz" with a valid calendar time.
std::optional<backupEntry> parseBackupName(std::string_view name, const logPath& p);

}  // namespace quillmere::logger::rotation

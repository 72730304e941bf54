// The settings of a logger's structured logger (the writer of JSON lines), derived
// from its `Config` by `GetEncoderConfig`.
//
// The structured logger has its own level scale, from the least to the most severe:
// debug, info, warn, error, dpanic, panic, fatal. An entry passes the level filter
// when its level is at least the filter's. Entries at dpanic, panic and fatal are
// written like any other; nothing ends the process.
//
// Plain values; safe to copy and to read from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/runtime/logger/config.h"

namespace quillmere::logger {

enum class structuredLevel : int { debug = -1, info = 0, warn = 1, error = 2, dpanic = 3, panic = 4, fatal = 5 };

// "debug", "info", ... "fatal".
std::string_view levelText(structuredLevel level);

struct encoderSettings {
  // Keys of the entry's own members; an empty key leaves the member out. The
  // function key is never set; stack traces are not captured (the key is kept for
  // completeness).
  std::string messageKey;
  std::string levelKey;
  std::string timeKey;
  std::string nameKey;
  std::string functionKey;
  std::string stacktraceKey;
  std::string callerKey;
  // Time values: RFC 3339 text ("2026-03-09T08:00:35.25Z") when true, otherwise
  // seconds since 1970 as a number.
  bool timeRFC3339 = false;
  std::string lineEnding = "\n";
  structuredLevel level = structuredLevel::info;
  // Per-second sampling of each level: the first `sampleFirst` entries of a window,
  // then every `sampleThereafter`-th.
  bool sampling = true;
  int sampleFirst = 100;
  int sampleThereafter = 100;
  // Output names: "stdout", "stderr", or "memory://" (which nothing opens).
  std::vector<std::string> outputPaths;
  std::vector<std::string> errorOutputPaths;
};

// The structured level filter for a logger's effective level: TRACE and DEBUG give
// debug, INFO info, WARN warn, ERROR error, FATAL dpanic; anything else info.
structuredLevel filterFor(const LogLevel& effective);

// The structured level of an entry written at `level`: TRACE and DEBUG give debug,
// INFO info, WARN warn, ERROR error, FATAL dpanic, anything else (an event's own
// level included) info. Levels compare on all their fields.
structuredLevel entryLevel(const LogLevel& level);

// The settings for `cfg`: JSON format ("JSON") writes only the caller ("Caller") and
// the fields, with RFC 3339 times; any other format uses the keys "msg", "level",
// "ts", "logger", "caller" and "stacktrace" with times in seconds since 1970. Level
// filter from the effective level; sampling on except for FILE; outputs "stdout",
// "stderr" or "memory://" for STDOUT, STDERR and MEMORY, none for FILE and DISCARD;
// errors to "stderr". An invalid destination is made FILE in `cfg` first.
encoderSettings GetEncoderConfig(Config& cfg);

}  // namespace quillmere::logger

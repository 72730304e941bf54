// structuredLogger: the writer of JSON log lines — level filter, per-second sampling,
// caller capture and one JSON object per entry, written to its outputs.
//
// An entry is one line: an object holding, in this order and each only when its key
// is set in the settings, the time, the level, the caller ("<last two path
// elements>:<line>"), the message; then the entry's fields, each a key and a nested
// object; then the line ending. No blank separates items. '<', '>' and '&' are not
// escaped; other escaping is that of common/jsonwriter.
//
// Each line goes to each output in one write call. A failed write loses the line and
// is reported on the error output as "<time> write error: <error>\n" (the time as in
// "2026-03-09 08:00:35.25 +0000 UTC"); an entry whose caller file is unknown is
// written without the caller and reported as "<time> Logger.check error: failed to
// get caller\n".
//
// Thread-safety: `Log`, `Enabled` and `Sync` may be called from any thread; each entry
// is encoded privately, the sampler locks its counters, and the outputs must accept
// concurrent writes (the standard streams and the rotating file writer do).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/error.h"
#include "common/runtime/logger/entity.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/sampler.h"
#include "common/runtime/logger/settings.h"
#include "common/runtime/logger/text.h"

namespace quillmere::logger {

// An output writer that can also flush what it holds to stable storage. An output
// writer that is not a Syncer has nothing to flush.
class Syncer {
 public:
  virtual ~Syncer() = default;
  [[nodiscard]] virtual error Sync() = 0;
};

// Where a structured logger writes its lines.
class writeSyncer {
 public:
  virtual ~writeSyncer() = default;
  virtual std::pair<size_t, error> Write(std::string_view bytes) = 0;
  [[nodiscard]] virtual error Sync() = 0;
};

// One member of an entry. REQUIRES: `object` outlives the Log call.
struct structuredField {
  std::string_view key;
  const ObjectMarshaler* object;
};

class structuredLogger {
 public:
  // The wall clock, read once per entry for its time, sampling and error reports.
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // REQUIRES: no null output; `errorOutput` not null; `clock` callable from any thread.
  structuredLogger(encoderSettings settings, std::vector<std::shared_ptr<writeSyncer>> outputs,
                   std::shared_ptr<Writer> errorOutput, bool sample, Clock clock);
  structuredLogger(const structuredLogger&) = delete;
  structuredLogger& operator=(const structuredLogger&) = delete;

  // True when entries of `level` pass the level filter.
  bool Enabled(structuredLevel level) const { return level >= settings_.level; }

  // Writes one entry when it passes the level filter and the sampler.
  void Log(structuredLevel level, std::string_view message, callerPosition caller,
           std::span<const structuredField> fields);

  // Flushes every output; the first error met, or none.
  [[nodiscard]] error Sync();

  const encoderSettings& settings() const { return settings_; }

 private:
  // The whole line of an entry. May throw std::bad_alloc or what an object writer
  // throws.
  std::string encode(std::chrono::system_clock::time_point now, structuredLevel level, std::string_view message,
                     callerPosition caller, std::span<const structuredField> fields) const;
  void report(std::chrono::system_clock::time_point now, std::string_view what) const;

  const encoderSettings settings_;
  const std::vector<std::shared_ptr<writeSyncer>> outputs_;
  const std::shared_ptr<Writer> errorOutput_;
  const std::unique_ptr<sampler> sampler_;  // null when not sampling
  const Clock clock_;
};

// Test seams of the builders; empty members take the defaults.
struct buildOptions {
  structuredLogger::Clock clock;        // default: the system clock
  std::shared_ptr<Writer> errorOutput;  // default: opened from the settings' error outputs
};

// A structured logger from the settings alone: outputs opened by name ("stdout",
// "stderr"; no output at all is valid and writes nowhere), sampling as the settings
// say. Any other output name, "memory://" included, cannot be opened: the result is
// null with the error "can't open output \"<name>\"".
[[nodiscard]] std::pair<std::shared_ptr<structuredLogger>, error> buildLogger(const encoderSettings& settings,
                                                                            buildOptions options = {});

// A structured logger writing to `writer` (the FILE destination's rotating writer):
// the settings' keys and level filter, never sampling. `Sync` syncs `writer` when it
// is a Syncer and does nothing otherwise. REQUIRES: `writer` is not null.
[[nodiscard]] std::pair<std::shared_ptr<structuredLogger>, error> buildLoggerSyncWriter(
    std::shared_ptr<Writer> writer, const encoderSettings& settings, buildOptions options = {});

// The caller text of `pos`: its last two path elements, a colon and the line
// ("listeners/handler.cpp:57"); a path with fewer separators stays whole.
std::string callerText(callerPosition pos);

}  // namespace quillmere::logger

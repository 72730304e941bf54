// Per-second sampling of structured log entries.
//
// Each structured level has one counter. A window opens with the first entry of a
// level after the previous window of that level has ended and lasts one second;
// within it the first `first` entries pass and after them every `thereafter`-th
// (with 100 and 100: entries 1 to 100, 200, 300, ...). The message plays no part:
// every entry of a level counts against the same counter.
//
// Thread-safety: `allow` may be called from any thread; the counters are locked.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "common/runtime/logger/settings.h"

namespace quillmere::logger {

class sampler {
 public:
  // `thereafter` of 0 or less passes nothing after the first `first` entries.
  sampler(int first, int thereafter) : first_(first), thereafter_(thereafter) {}
  sampler(const sampler&) = delete;
  sampler& operator=(const sampler&) = delete;

  // Counts an entry of `level` made at `now`; true when it is to be written.
  bool allow(structuredLevel level, std::chrono::system_clock::time_point now);

 private:
  struct counter {
    int64_t count = 0;
    std::chrono::system_clock::time_point resetAt{};
  };

  const int first_;
  const int thereafter_;
  std::mutex mu_;
  std::array<counter, 7> counters_;  // by level, debug first; guarded by mu_
};

}  // namespace quillmere::logger

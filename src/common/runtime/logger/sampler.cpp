/*
 * Decides for each entry whether the structured logger writes it, counting entries per level in
 * one-second windows under the lock.
 */
#include "common/runtime/logger/sampler.h"

namespace quillmere::logger {

bool sampler::allow(structuredLevel level, std::chrono::system_clock::time_point now) {
  // Maps debug (-1) to index 0 through fatal to 6; a level outside the counters is never sampled
  // out.
  const int index = static_cast<int>(level) - static_cast<int>(structuredLevel::debug);
  if (index < 0 || index >= static_cast<int>(counters_.size())) return true;
  int64_t n = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    counter& c = counters_[static_cast<size_t>(index)];
    if (c.count > 0 && now < c.resetAt) {
      n = ++c.count;
    } else {
      c.count = n = 1;
      c.resetAt = now + std::chrono::seconds(1);
    }
  }
  if (n <= first_) return true;
  return thereafter_ > 0 && (n - first_) % thereafter_ == 0;
}

}  // namespace quillmere::logger

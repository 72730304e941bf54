#include "common/runtime/logger/filewriter.h"

#include <climits>

#include "common/runtime/logger/rotating.h"

namespace quillmere::logger {

std::shared_ptr<Writer> newFileWriter(const Config& cfg) {
  constexpr long long kMegabyte = 1048576;
  // A size beyond what a byte count can hold means no practical limit.
  const long long maxBytes = cfg.MaxSize > LLONG_MAX / kMegabyte ? LLONG_MAX : cfg.MaxSize * kMegabyte;
  return std::make_shared<rotatingWriter>(cfg.FileName, maxBytes, cfg.MaxAge, cfg.MaxBackups);
}

}  // namespace quillmere::logger

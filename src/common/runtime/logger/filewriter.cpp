#include "common/runtime/logger/filewriter.h"

#include "common/runtime/logger/outputs.h"

namespace quillmere::logger {

std::shared_ptr<Writer> newFileWriter(const Config& /*cfg*/) {
  // The rotating writer takes cfg.FileName, cfg.MaxSize megabytes (1,048,576 bytes
  // each), cfg.MaxAge days and cfg.MaxBackups; it replaces this discarding writer.
  return std::make_shared<discardWriter>();
}

}  // namespace quillmere::logger

// The plugin's response stream: a protocol Writer over standard output (descriptor 1),
// or over any descriptor given.
//
// WriteAll hands all parts to the kernel in gathered writes (writev), without copying
// them, and goes on after partial writes and after writes that a signal interrupted
// until every byte is written. Any other failure is returned at once as an error with
// the system's text ("write: <strerror>"); a closed reading end gives "write: Broken
// pipe" (the plugin ignores SIGPIPE, so this is an error value, not the end of the
// process). The descriptor is not owned. One thread at a time writes to a Writer.
#pragma once

#include <memory>

#include "common/plugin/protocol/stream.h"

namespace quillmere::pluginUtils {

class StandardIOWriterImpl {
 public:
  // Standard output.
  StandardIOWriterImpl();
  // Descriptor `fd`. REQUIRES: it stays open while the writers made here are used.
  explicit StandardIOWriterImpl(int fd);

  // A new Writer over the descriptor.
  std::unique_ptr<protocol::Writer> GetWriter() const;

 private:
  const int fd_;
};

}  // namespace quillmere::pluginUtils

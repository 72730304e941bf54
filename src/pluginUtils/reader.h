// The plugin's request stream: a protocol Reader over standard input (descriptor 0),
// or over any descriptor given.
//
// The descriptor is not owned: it is neither closed nor made non-blocking. Reads that a
// signal interrupts are retried; any other failure is returned as an error with the
// system's text ("read: <strerror>"). One thread at a time reads from a Reader.
#pragma once

#include <memory>

#include "common/plugin/protocol/stream.h"

namespace quillmere::pluginUtils {

class StandardIOReaderImpl {
 public:
  // Standard input.
  StandardIOReaderImpl();
  // Descriptor `fd`. REQUIRES: it stays open while the readers made here are used.
  explicit StandardIOReaderImpl(int fd);

  // A new Reader over the descriptor.
  std::unique_ptr<protocol::Reader> GetReader() const;

 private:
  const int fd_;
};

}  // namespace quillmere::pluginUtils

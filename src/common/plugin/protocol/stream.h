// Byte streams that the protocol transport reads requests from and writes responses to.
//
// Implementations decide what they are bound to (a descriptor, memory); the transport
// never owns them. One thread at a time uses a given stream.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "common/errors/error.h"

namespace quillmere::protocol {

class Reader {
 public:
  virtual ~Reader() = default;

  // Reads at most `n` bytes into `buf`, waiting until at least one byte is there.
  // Returns the count and no error; 0 bytes and no error at the end of the stream;
  // 0 bytes and the error on failure.
  [[nodiscard]] virtual std::pair<std::size_t, error> Read(char* buf, std::size_t n) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;

  // Writes all bytes of `parts`, in order, as one gathered write where the stream
  // allows it (the parts are not copied into one buffer). Returns the first failure;
  // some bytes may have been written by then.
  [[nodiscard]] virtual error WriteAll(std::span<const std::string_view> parts) = 0;
};

}  // namespace quillmere::protocol

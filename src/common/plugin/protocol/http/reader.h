// Reads HTTP/1.1 request messages from a byte stream.
//
// Bytes are taken from the stream 4096 at a time into the reader's own buffer; bytes
// read beyond the end of one request stay there for the next. Header lines and the
// body have no size limit other than memory. The body is exactly "Content-Length"
// bytes, or the chunks when "Transfer-Encoding" is chunked, or empty with neither.
//
// Failures (malformed request line or header, more than one "Host" header, an invalid
// "Content-Length", the stream ending before the message is complete, a read error of
// the stream) return the error and no message. An end of stream before any byte gives
// "end of stream"; after some bytes, "partial message".
//
// One thread at a time; not copyable.
#pragma once

#include <string>
#include <utility>

#include "common/errors/error.h"
#include "common/plugin/protocol/http/model.h"
#include "common/plugin/protocol/stream.h"

namespace quillmere::protocol::http {

class requestReader {
 public:
  static constexpr std::size_t kReadSize = 4096;

  requestReader() = default;
  requestReader(const requestReader&) = delete;
  requestReader& operator=(const requestReader&) = delete;

  // Parses the next request from `in`.
  [[nodiscard]] std::pair<parsedRequest, error> Read(Reader& in);

  // Drops the bytes read ahead (the stream they came from is no longer used).
  void Reset();

 private:
  std::string buffer_;    // bytes read from the stream
  std::size_t start_ = 0;  // first byte of buffer_ not yet taken by the parser
};

}  // namespace quillmere::protocol::http

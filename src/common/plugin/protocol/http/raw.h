// The wire form of a response: an HTTP/1.1 message that ends with the end of output.
//
//   HTTP/1.1 <status> <reason phrase>\r\n
//   Connection: close\r\n
//   <name>: <value>\r\n          one line per value, names in ascending byte order
//   \r\n
//   <body bytes, unchanged, to the end of the output>
//
// In a value every CR and LF becomes a space, then leading and trailing spaces, tabs,
// CRs and LFs are removed. Names that are not valid header tokens are dropped, and
// "Content-Length", "Transfer-Encoding" and "Trailer" (in any letter case) are never
// written from the header map: the body is framed by the end of the output alone.
//
// Pure functions, safe on any thread; the body is never copied.
#pragma once

#include <string>
#include <string_view>

#include "common/errors/error.h"
#include "common/plugin/protocol/model.h"
#include "common/plugin/protocol/stream.h"

namespace quillmere::protocol::http {

// The standard reason phrase of `status`, or empty for a code without one.
std::string_view reasonPhrase(ResponseStatus status);

// Everything before the body: status line, "Connection: close", the header lines and
// the empty line.
std::string responseHeadRaw(ResponseStatus status, const Headers& headers);

// Writes `response` to `out` with its header map's "X-Request-Id" replaced by the one
// value `response.TransactionID` (empty included). Returns the first write error.
[[nodiscard]] error responseSerializeRaw(Writer& out, const Response& response);

}  // namespace quillmere::protocol::http

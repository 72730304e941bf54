// Pieces of an HTTP/1.1 request that the transport turns into a protocol Request:
// canonical header names, the request target, and the Request built from a parsed
// message.
//
// All functions are pure and safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/error.h"
#include "common/plugin/protocol/model.h"

namespace quillmere::protocol::http {

// `name` with its first letter and every letter after a hyphen in upper case and all
// other letters in lower case ("x-request-id" → "X-Request-Id").
std::string canonicalHeaderKey(std::string_view name);

// The target of a request line, split for the Request and for routing.
struct requestTarget {
  // The path as sent and, when the target had one, "?" and the query; the scheme and
  // authority of an absolute URL are left out.
  std::string url;
  // The path with percent-escapes decoded, without the query: what routes match.
  std::string decodedPath;
};

// Splits `target` (origin form "/path?query" or absolute form "scheme://host/path?query").
// Fails with `invalid URL escape "%.."` when the path holds a malformed escape.
[[nodiscard]] std::pair<requestTarget, error> parseRequestTarget(std::string_view target);

// Decodes the percent-escapes of a URL path ("%2F" → "/"; "+" stays "+").
[[nodiscard]] std::pair<std::string, error> decodePath(std::string_view path);

// One header line as it arrived.
struct headerField {
  std::string name;
  std::string value;
};

// A parsed request message.
struct parsedRequest {
  std::string target;
  std::vector<headerField> fields;  // in arrival order
  std::string body;
};

// NewRequest, then Path from the target's URL text, Body from the parsed body, and
// every header value under the canonical form of its name, in arrival order.
Request newRequestFrom(const requestTarget& target, parsedRequest&& parsed);

}  // namespace quillmere::protocol::http

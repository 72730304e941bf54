/*
 * Turns a parsed HTTP/1.1 message into a protocol Request. parseRequestTarget strips any scheme
 * and authority and decodes the path through decodePath. newRequestFrom copies the target text,
 * moves the body in, and files each header under its canonical name.
 */
#include "common/plugin/protocol/http/model.h"

#include <algorithm>

namespace quillmere::protocol::http {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string canonicalHeaderKey(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!upper && c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    // Only a hyphen makes the next letter upper case; after any other character, letters go lower
    // case. So "cONTENT-type" becomes "Content-Type" and "1ABC" becomes "1abc".
    upper = c == '-';
  }
  return out;
}

std::pair<std::string, error> decodePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    const int hi = i + 1 < path.size() ? hexValue(path[i + 1]) : -1;
    const int lo = i + 2 < path.size() ? hexValue(path[i + 2]) : -1;
    // A '%' without two hex digits after it fails the whole path. The error quotes up to three
    // bytes starting at the '%', for example "%4" at the end of the path.
    if (hi < 0 || lo < 0) {
      std::string escape(path.substr(i, 3));
      return {std::string(), NewError("invalid URL escape \"" + escape + "\"")};
    }
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return {std::move(out), nullptr};
}

std::pair<requestTarget, error> parseRequestTarget(std::string_view target) {
  std::string_view rest = target;
  if (rest.empty() || rest.front() != '/') {
    // Absolute form: leave out "scheme://authority".
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string_view::npos && rest.find_first_of("/?") > scheme) {
      rest.remove_prefix(scheme + 3);
      rest.remove_prefix(std::min(rest.find_first_of("/?"), rest.size()));
    }
  }
  const std::size_t question = rest.find('?');
  auto [decoded, err] = decodePath(rest.substr(0, question));
  if (err) return {requestTarget{}, err};
  return {requestTarget{std::string(rest), std::move(decoded)}, nullptr};
}

Request newRequestFrom(const requestTarget& target, parsedRequest&& parsed) {
  Request req = NewRequest();
  req.Path = target.url;
  req.Body = std::move(parsed.body);
  // Header names that differ only in letter case merge into one list once they are canonicalised.
  for (headerField& field : parsed.fields) req.Headers.AddKeyValue(canonicalHeaderKey(field.name), std::move(field.value));
  return req;
}

}  // namespace quillmere::protocol::http

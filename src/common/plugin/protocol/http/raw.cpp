/*
 * Builds the HTTP/1.1 wire form of a response. responseSerializeRaw copies the response's header
 * map, sets its request-id entry to TransactionID and has responseHeadRaw build the head text. It
 * then passes head and body as separate parts to one gathered WriteAll, so the body is not copied
 * into the head. responseHeadRaw writes the status line with reasonPhrase, a fixed "Connection:
 * close" line, then one line per header value; it skips names that fail isToken or are framing
 * names and cleans each value with appendValue.
 */
#include "common/plugin/protocol/http/raw.h"

#include <array>
#include <cstring>

namespace quillmere::protocol::http {
namespace {

bool isTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // The c != 0 test is needed because strchr also finds the string's terminating NUL, which would
  // otherwise make a zero byte count as a token character.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(std::string_view name) {
  // An empty name is not a token, so responseHeadRaw drops a header whose name is empty.
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII A-Z are folded; any other byte, non-ASCII included, must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Names that would change how the message is framed.
bool isFramingName(std::string_view name) {
  return equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Transfer-Encoding") ||
         equalsIgnoringCase(name, "Trailer");
}

void appendValue(std::string& out, std::string_view value) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  // Trimming runs first, so only inner CR and LF are turned into spaces and no value can start a
  // new header line: "  a\r\nb \n" becomes "a  b".
  for (char c : value) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

}  // namespace

std::string_view reasonPhrase(ResponseStatus status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    // An unknown code gives an empty phrase, and the status line then ends in a space, as in
    // "HTTP/1.1 299 \r\n".
    default: return {};
  }
}

std::string responseHeadRaw(ResponseStatus status, const Headers& headers) {
  std::string out = "HTTP/1.1 ";
  out += std::to_string(status);
  out.push_back(' ');
  out += reasonPhrase(status);
  out += "\r\nConnection: close\r\n";
  for (const auto& [name, values] : headers) {
    // A rejected name is skipped with all of its values; "content-length" is dropped just as
    // "Content-Length" is.
    if (!isToken(name) || isFramingName(name)) continue;
    for (const std::string& value : values) {
      out += name;
      out += ": ";
      appendValue(out, value);
      out += "\r\n";
    }
  }
  out += "\r\n";
  return out;
}

error responseSerializeRaw(Writer& out, const Response& response) {
  // A copy, so the caller's response keeps its own headers.
  Headers headers = response.Headers;
  headers.SetKeyValue(kHeaderRequestID, response.TransactionID);
  const std::string head = responseHeadRaw(response.Status, headers);
  std::array<std::string_view, 2> parts{head, std::string_view()};
  std::size_t count = 1;
  // The views point into head and into response.Body, which both outlive WriteAll; an absent or
  // empty body sends only the head, with count 1.
  if (response.Body && !response.Body->empty()) parts[count++] = *response.Body;
  return out.WriteAll(std::span<const std::string_view>(parts.data(), count));
}

}  // namespace quillmere::protocol::http

/*
 * Builds the bytes of a plugin request and splits the plugin's standard output back into
 * responses. A TaskRequest holds the task JSON and the header options. Build encodes the JSON with
 * the local Base64 unless TaskText replaced it, orders the headers and hands them to RawRequest.
 * On the way back, ParseResponses finds where each response starts and ParseOne cuts each slice
 * into head, header pairs and body. ParseResult and Keys then read the JSON result body without
 * throwing.
 */
#include "wire.h"

#include <cctype>
#include <string>

namespace quillmere::e2e {

std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every started group of three bytes; for example, 5 bytes reserve (5 + 2) /
  // 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Each full group of three bytes becomes a 24-bit number split into four 6-bit alphabet indices.
  // "abc" is 0x616263, which gives 24, 22, 9 and 35, that is "YWJj". The unsigned char casts keep
  // bytes above 127 from sign-extending into the upper bits.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // When one or two bytes remain, the missing low bytes count as zero. One byte yields two
  // characters and "==", two bytes yield three characters and "="; for example, "a" gives "YQ==".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

// The method is always POST, and no Content-Length line is written for an empty body, which is how
// Build always calls it.
std::string RawRequest(std::string_view target, const HeaderList& headers, std::string_view body) {
  std::string out = "POST " + std::string(target) + " HTTP/1.1\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (!body.empty()) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

TaskRequest::TaskRequest()
    : task_{{"executionID", "exec-1"},
            {"originID", "origin-1"},
            {"script",
             {{"executor", "bash"},
              {"executorVersion", 0},
              {"body", "echo hi\n"},
              {"outputFormatType", "text"},
              {"sendIdenticalCounter", 0},
              {"suppressIdenticalCounter", 0},
              {"waitTime", "0001-01-01T00:00:00Z"},
              {"executionContext", "System"}}}} {}

TaskRequest& TaskRequest::Body(std::string body) {
  script()["body"] = std::move(body);
  return *this;
}

// operator[] adds the key or overwrites it, so the constructor's defaults can be replaced one at a
// time; callers pass ints and strings that convert to Json.
TaskRequest& TaskRequest::Script(const std::string& key, Json value) {
  script()[key] = std::move(value);
  return *this;
}

TaskRequest& TaskRequest::Target(std::string target) {
  target_ = std::move(target);
  return *this;
}

TaskRequest& TaskRequest::RequestId(std::optional<std::string> id) {
  request_id_ = std::move(id);
  return *this;
}

TaskRequest& TaskRequest::Timeout(std::string seconds) {
  timeout_ = std::move(seconds);
  return *this;
}

TaskRequest& TaskRequest::TaskText(std::string text) {
  text_ = std::move(text);
  return *this;
}

TaskRequest& TaskRequest::ExtraHeader(std::string name, std::string value) {
  extra_.emplace_back(std::move(name), std::move(value));
  return *this;
}

// Once TaskText has been set it wins, so later edits of task_ no longer reach the request.
std::string TaskRequest::Text() const { return text_ ? *text_ : Base64(task_.dump()); }

std::string TaskRequest::Build() const {
  // Host and the task input come first, then the optional request id and timeout. Extra headers
  // are appended last, so repeating a name adds a second line rather than replacing the first.
  HeaderList headers{{"Host", "localhost"}, {"Velvane-Plugin-Task-Input", Text()}};
  if (request_id_) headers.emplace_back("X-Request-Id", *request_id_);
  if (timeout_) headers.emplace_back("Plugin-Execution-Timeout", *timeout_);
  headers.insert(headers.end(), extra_.begin(), extra_.end());
  return RawRequest(target_, headers);
}

// Names are compared exactly, so the lookup is case-sensitive.
std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kStatusPrefix = "HTTP/1.1 ";

// Returns true only for "HTTP/1.1 " followed by three digits and a blank at pos; the d + 4 bound
// keeps the digit reads inside the string.
bool StatusLineAt(const std::string& bytes, size_t pos) {
  if (bytes.compare(pos, kStatusPrefix.size(), kStatusPrefix) != 0) return false;
  const size_t d = pos + kStatusPrefix.size();
  return d + 4 <= bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[d])) &&
         std::isdigit(static_cast<unsigned char>(bytes[d + 1])) &&
         std::isdigit(static_cast<unsigned char>(bytes[d + 2])) && bytes[d + 3] == ' ';
}

// Parses bytes[begin, end) as one response; returns an error text or "".
std::string ParseOne(const std::string& bytes, size_t begin, size_t end, HttpResponse* r) {
  // The empty line must lie inside this slice; otherwise the header block ran into the next
  // response or the end.
  const size_t head_end = bytes.find("\r\n\r\n", begin);
  if (head_end == std::string::npos || head_end + 4 > end) return "no empty line after the header block";
  r->head = bytes.substr(begin, head_end + 4 - begin);
  r->body = bytes.substr(head_end + 4, end - head_end - 4);
  // The status line ends at the first line break, which exists because the "\r\n\r\n" found above
  // begins with one.
  size_t line_end = bytes.find("\r\n", begin);
  const std::string status_line = bytes.substr(begin, line_end - begin);
  // StatusLineAt already checked the three digits, so stoi sees only digits; the reason is
  // everything after the blank that follows them.
  r->status = std::stoi(status_line.substr(kStatusPrefix.size(), 3));
  r->reason = status_line.substr(kStatusPrefix.size() + 4);
  // Each header line from after the status line up to the empty line must hold ": ". The value
  // keeps any further text, including later ": " pairs.
  for (size_t pos = line_end + 2; pos < head_end; pos = line_end + 2) {
    line_end = bytes.find("\r\n", pos);
    const std::string line = bytes.substr(pos, line_end - pos);
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return "header line without \": \": " + line;
    r->headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return "";
}

}  // namespace

// Empty output yields no responses and no error; otherwise the first byte must begin a status
// line.
ParsedOutput ParseResponses(const std::string& bytes) {
  ParsedOutput out;
  if (bytes.empty()) return out;
  if (!StatusLineAt(bytes, 0)) {
    out.error = "output does not start with a status line";
    return out;
  }
  std::vector<size_t> starts{0};
  // The search restarts one byte after each hit. A "HTTP/1.1 " without three digits and a blank
  // after it is skipped, while one inside a body that has them starts a new response.
  for (size_t pos = bytes.find(kStatusPrefix, 1); pos != std::string::npos;
       pos = bytes.find(kStatusPrefix, pos + 1)) {
    if (StatusLineAt(bytes, pos)) starts.push_back(pos);
  }
  // The output's length closes the last slice, so slice i is [starts[i], starts[i + 1]).
  starts.push_back(bytes.size());
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    HttpResponse r;
    const std::string error = ParseOne(bytes, starts[i], starts[i + 1], &r);
    if (!error.empty()) {
      // Responses are numbered from 1. Parsing stops at the first bad one, and those parsed before
      // it stay in out.responses.
      out.error = "response " + std::to_string(i + 1) + ": " + error;
      return out;
    }
    out.responses.push_back(std::move(r));
  }
  return out;
}

// A parse failure comes back as nullopt, with the library's message placed in *error when error is
// given.
std::optional<Json> ParseResult(const std::string& body, std::string* error) {
  try {
    return Json::parse(body);
  } catch (const Json::exception& e) {
    if (error != nullptr) *error = e.what();
    return std::nullopt;
  }
}

// A non-object yields an empty list; ordered_json keeps the keys in document order.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

}  // namespace quillmere::e2e

// What goes over the plugin's standard streams: request messages built the
// way the agent builds them, and the plugin's response messages parsed back.
//
// The harness has its own base64 encoder so that the tests do not depend on
// the plugin's libraries. Parsing never throws: a malformed response yields
// an error text that the tests print.
#ifndef QUILLMERE_TESTS_E2E_WIRE_H_
#define QUILLMERE_TESTS_E2E_WIRE_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmere::e2e {

using Json = nlohmann::ordered_json;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Standard alphabet, "=" padding, no line breaks.
std::string Base64(std::string_view bytes);

// "<method> <target> HTTP/1.1", the header lines in the given order, the empty
// line and the body; a Content-Length line is added when the body is not
// empty.
std::string RawRequest(std::string_view target, const HeaderList& headers,
                       std::string_view body = {});

// A script task request as the agent sends it:
//   POST /scripting/command HTTP/1.1
//   Host: localhost
//   Velvane-Plugin-Task-Input: <base64 of the task JSON>
//   X-Request-Id: req-1
//   [Plugin-Execution-Timeout: N]
// The task starts as {"executionID":"exec-1","originID":"origin-1","script":
// {"executor":"bash","executorVersion":0,"body":"echo hi\n",
// "outputFormatType":"text","sendIdenticalCounter":0,
// "suppressIdenticalCounter":0,"waitTime":"0001-01-01T00:00:00Z",
// "executionContext":"System"}}.
class TaskRequest {
 public:
  TaskRequest();

  Json& task() { return task_; }
  Json& script() { return task_["script"]; }

  TaskRequest& Body(std::string body);
  TaskRequest& Script(const std::string& key, Json value);
  TaskRequest& Target(std::string target);
  // nullopt leaves the X-Request-Id line out.
  TaskRequest& RequestId(std::optional<std::string> id);
  TaskRequest& Timeout(std::string seconds);
  // Replaces the task text (the header value) by these exact bytes.
  TaskRequest& TaskText(std::string text);
  TaskRequest& ExtraHeader(std::string name, std::string value);

  // The header value: base64 of the task JSON, or the text set by TaskText.
  std::string Text() const;
  std::string Build() const;

 private:
  Json task_;
  std::string target_ = "/scripting/command";
  std::optional<std::string> request_id_ = "req-1";
  std::optional<std::string> timeout_;
  std::optional<std::string> text_;
  HeaderList extra_;
};

struct HttpResponse {
  std::string head;  // status line through the empty line, byte for byte
  int status = 0;
  std::string reason;
  HeaderList headers;  // in the order written
  std::string body;    // everything up to the next response or the end

  // The first value of a header, nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
};

struct ParsedOutput {
  std::vector<HttpResponse> responses;
  std::string error;  // empty when every byte belonged to a well-formed response
};

// Splits standard output into responses: a response starts at the beginning
// or wherever "HTTP/1.1 " and three digits and a blank follow.
ParsedOutput ParseResponses(const std::string& bytes);

// The JSON result body, keys in document order; nullopt (and `error` set) when
// the body is not JSON.
std::optional<Json> ParseResult(const std::string& body, std::string* error);

// The member names of a JSON object, in order.
std::vector<std::string> Keys(const Json& object);

}  // namespace quillmere::e2e

#endif  // QUILLMERE_TESTS_E2E_WIRE_H_

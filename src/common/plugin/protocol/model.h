// The messages of the plugin protocol and the transport interface that carries them.
//
// A Request is what the agent sends: the target path, the headers, an optional body,
// and — after routing — the matched Route and the values its template captured. A
// Response is what the plugin answers. Both are plain data owned by their holder; a
// Request refers to its Route without owning it (routes outlive the requests made
// while they are registered). Neither is locked.
//
// Server is the transport: it reads one request at a time from its request stream,
// routes it, and writes responses to its response stream. The streams are not owned by
// the Server and must outlive it (or be replaced through SetReqRespStream).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/error.h"
#include "common/plugin/protocol/headers.h"
#include "common/plugin/protocol/stream.h"

namespace quillmere::protocol {

// Header names that the system uses.
inline constexpr std::string_view kHeaderTaskInput = "Velvane-Plugin-Task-Input";
inline constexpr std::string_view kHeaderRequestID = "X-Request-Id";
inline constexpr std::string_view kHeaderExecutionTimeout = "Plugin-Execution-Timeout";
inline constexpr std::string_view kHeaderContentType = "Content-Type";
inline constexpr std::string_view kHeaderBrokerPath = "Velvane-Plugin-Broker-Path";
inline constexpr std::string_view kHeaderPersistData = "Velvane-Plugin-Persist-Data";
inline constexpr std::string_view kHeaderErrorCode = "Velvane-Plugin-Error-Code";

// An HTTP status code (three digits).
using ResponseStatus = int;

struct Request;

struct Response {
  protocol::Headers Headers;
  std::optional<std::string> Body;
  ResponseStatus Status = 200;
  // Written as the response's "X-Request-Id" header.
  std::string TransactionID;

  // Turns this response into an error response: Status becomes `status`,
  // "Velvane-Plugin-Error-Code" the error's text, "Content-Type" "text/plain", and the
  // body the error's detailed text; an existing body is kept after it as
  // "\nContent (Base64 Encoded):\n" and its standard base64 form. Other headers stay.
  void SetError(ResponseStatus status, const error& err);
};

// Handles a request that matched a route: the response to send, or an error (then the
// response is not used).
using HandleRoute = std::function<std::pair<Response, error>(Request&)>;

struct Route {
  std::string Path;   // path template that requests must match
  HandleRoute Handle;
};

struct Request {
  // The request target as URL text: the path and, when present, "?" and the query.
  std::string Path;
  // All request headers, names in canonical form, values in arrival order.
  protocol::Headers Headers;
  std::optional<std::string> Body;
  protocol::Parameters Params;
  // The matched route, or null when no registered route matched.
  const protocol::Route* Route = nullptr;
  // Values captured by the matched route's template; unset when no route matched.
  std::optional<std::map<std::string, std::string>> PathParams;
  std::string TransactionID;
};

// A request with empty Headers and Params and everything else unset.
Request NewRequest();

// A response with Status 200, empty Headers, no body and an empty TransactionID.
Response NewResponse();

class Server {
 public:
  virtual ~Server() = default;

  // Reads and parses one request from the request stream and routes it. On failure
  // returns no request and the error; a request that matches no route is returned
  // with Route null. Not safe to call from two threads at once.
  [[nodiscard]] virtual std::pair<std::unique_ptr<Request>, error> ReceiveRequest() = 0;

  // Registers `routes` after those of earlier calls; the first match in registration
  // order wins. REQUIRES: the routes outlive the Server and the requests it returns.
  virtual void RegisterRoutes(std::vector<Route*> routes) = 0;

  // Writes `response` to the response stream; returns the first write error.
  [[nodiscard]] virtual error SendResponse(const Response& response) = 0;

  // Replaces both streams. REQUIRES: they outlive their use by the Server.
  virtual void SetReqRespStream(Reader* requestStream, Writer* responseStream) = 0;
};

}  // namespace quillmere::protocol

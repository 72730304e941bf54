// The request server: serves the one request of a plugin process.
//
// `Process` binds the transport to standard input and output, registers the command
// route, waits for the request no longer than the configured request time-out, runs
// the route's handler on the calling thread and writes its response; every failure on
// the way is answered with an error response. A receiving thread reads and parses the
// request and hands it over through a one-slot channel; it may still be blocked in a
// read when `Process` returns (the process then ends without waiting for it), so
// everything it uses is shared-owned by it. Whole responses are serialised on
// standard output.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/errors/error.h"
#include "common/plugin/protocol/model.h"
#include "common/plugin/protocol/stream.h"
#include "common/runtime/logger/logger.h"
#include "model/config.h"

namespace quillmere::listeners {

inline constexpr const char* COMMUNICATION_ERROR = "COMMUNICATION_ERROR";
inline constexpr const char* EXECUTION_ERROR = "EXECUTION_ERROR";
inline constexpr const char* VALIDATION_ERROR = "VALIDATION_ERROR";

// Used when "requestTimeout" is absent or invalid.
inline constexpr long long kDefaultRequestTimeoutSeconds = 5;

class Server {
 public:
  Server(model::ConfigPtr cfg, std::shared_ptr<logger::Log> log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves one request; returns when its answer (or the time-out answer) is written.
  void Process();

  struct shared;  // state shared with the receiving thread

 private:
  void registerRoutes();
  void handleRequest();
  void executeRequest(protocol::Request& request);

  const model::ConfigPtr Cfg;
  const std::shared_ptr<logger::Log> Logger;
  std::shared_ptr<shared> state_;
};

// Logs the failure and writes an error response: `status`, "Content-Type" text/plain,
// "Velvane-Plugin-Broker-Path" /errors, "Velvane-Plugin-Error-Code" the error's text,
// the error's detailed text as body.
void sendErrorResponse(Server::shared& state, int status, const error& err, std::string_view code,
                       std::string_view transactionID);

// A result response: "Content-Type" text/json, the broker path and persist-data value
// when not empty, "X-Request-Id" and the transaction ID.
protocol::Response createResponseBody(std::string body, std::string_view brokerPath, std::string_view persistData,
                                      int status, std::string_view transactionID);

}  // namespace quillmere::listeners

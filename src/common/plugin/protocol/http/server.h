// The HTTP/1.1 transport of the plugin protocol: requests are read as HTTP/1.1
// request messages from the request stream, routed by their decoded path, and
// responses are written as HTTP/1.1 response messages to the response stream (wire
// forms in reader.h and raw.h).
//
// The server does not own its streams or its routes; they must outlive their use by
// it. ReceiveRequest is used by one thread at a time; SendResponse may be called from
// another thread than ReceiveRequest, but not from two at once. Failures are returned
// as error values; nothing is retried.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "common/errors/error.h"
#include "common/plugin/protocol/http/reader.h"
#include "common/plugin/protocol/http/router.h"
#include "common/plugin/protocol/model.h"
#include "common/plugin/protocol/stream.h"

namespace quillmere::protocol::http {

class serverHTTP final : public Server {
 public:
  // A server on the two streams with no router yet. Either may be null until
  // SetReqRespStream; using a missing stream is an error.
  serverHTTP(Reader* requestStream, Writer* responseStream);
  serverHTTP(const serverHTTP&) = delete;
  serverHTTP& operator=(const serverHTTP&) = delete;

  // The parsed request with Path, Headers (canonical names) and Body set, and Route
  // and PathParams set when a registered route matched. On a parse or read failure no
  // request and the error.
  [[nodiscard]] std::pair<std::unique_ptr<Request>, error> ReceiveRequest() override;
  void RegisterRoutes(std::vector<Route*> routes) override;
  [[nodiscard]] error SendResponse(const Response& response) override;
  // Replaces both streams; bytes read ahead from the old request stream are dropped.
  void SetReqRespStream(Reader* requestStream, Writer* responseStream) override;

 private:
  Reader* reqStream_;
  Writer* resStream_;
  requestReader reader_;
  // Created on the first RegisterRoutes; routeMap_[i] is the Route of the router's
  // template i.
  std::unique_ptr<router> muxRouter_;
  std::vector<const Route*> routeMap_;
};

// A serverHTTP on the two streams with no router yet.
std::unique_ptr<Server> GetServer(Reader* requestStream, Writer* responseStream);

class ServerHTTPFactory {
 public:
  // Same as the free GetServer.
  std::unique_ptr<Server> GetServer(Reader* requestStream, Writer* responseStream) const;
};

}  // namespace quillmere::protocol::http

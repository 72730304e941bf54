/*
 * Joins the request reader, the router and the raw response writer behind the Server interface.
 * ReceiveRequest reads one message, parses its target and builds the Request. It then looks up the
 * matched template index in routeMap_, which RegisterRoutes keeps aligned with the router's
 * indices. SendResponse only serializes, and SetReqRespStream resets the reader so bytes buffered
 * from an old stream are not parsed as the next request.
 */
#include "common/plugin/protocol/http/server.h"

#include "common/plugin/protocol/http/model.h"
#include "common/plugin/protocol/http/raw.h"

namespace quillmere::protocol::http {

serverHTTP::serverHTTP(Reader* requestStream, Writer* responseStream)
    : reqStream_(requestStream), resStream_(responseStream) {}

std::pair<std::unique_ptr<Request>, error> serverHTTP::ReceiveRequest() {
  if (reqStream_ == nullptr) return {nullptr, NewError("no request stream")};
  auto [parsed, err] = reader_.Read(*reqStream_);
  if (err) return {nullptr, err};
  auto [target, targetErr] = parseRequestTarget(parsed.target);
  if (targetErr) return {nullptr, targetErr};
  auto req = std::make_unique<Request>(newRequestFrom(target, std::move(parsed)));
  if (muxRouter_) {
    if (auto m = muxRouter_->Match(target.decodedPath)) {
      req->Route = routeMap_[m->index];
      req->PathParams = std::move(m->params);
    }
  }
  return {std::move(req), nullptr};
}

void serverHTTP::RegisterRoutes(std::vector<Route*> routes) {
  if (!muxRouter_) muxRouter_ = std::make_unique<router>();
  for (const Route* route : routes) {
    // A null route is skipped before Add, so it takes no template index.
    if (route == nullptr) continue;
    const std::size_t index = muxRouter_->Add(route->Path);
    // Add returns consecutive indices, so growing routeMap_ to index + 1 keeps routeMap_[m->index]
    // in ReceiveRequest in range.
    routeMap_.resize(index + 1);
    routeMap_[index] = route;
  }
}

error serverHTTP::SendResponse(const Response& response) {
  if (resStream_ == nullptr) return NewError("no response stream");
  return responseSerializeRaw(*resStream_, response);
}

void serverHTTP::SetReqRespStream(Reader* requestStream, Writer* responseStream) {
  reqStream_ = requestStream;
  resStream_ = responseStream;
  reader_.Reset();
}

std::unique_ptr<Server> GetServer(Reader* requestStream, Writer* responseStream) {
  return std::make_unique<serverHTTP>(requestStream, responseStream);
}

std::unique_ptr<Server> ServerHTTPFactory::GetServer(Reader* requestStream, Writer* responseStream) const {
  return http::GetServer(requestStream, responseStream);
}

}  // namespace quillmere::protocol::http

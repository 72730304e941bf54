/*
 * Serves the plugin's single request. Process builds the transport on standard input and output
 * and registers the command route. handleRequest then starts a detached receiving thread and waits
 * on a one-slot channel until a request arrives or the deadline passes. The request's route
 * handler runs on the calling thread, and its response or an error response is written under
 * writeMu. Everything the receiving thread uses lives in the shared-owned state, so that thread
 * may outlive the Server.
 */
#include "listeners/handler.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "common/exception/exception.h"
#include "common/format/format.h"
#include "common/plugin/protocol/http/server.h"
#include "common/timeutil/duration.h"
#include "listeners/command.h"
#include "pluginUtils/reader.h"
#include "pluginUtils/writer.h"

namespace quillmere::listeners {

// Everything the receiving thread touches. It outlives `Server` while that thread runs.
struct Server::shared {
  // Copied from Server::Logger so the receiving thread can still log after the Server is gone.
  std::shared_ptr<logger::Log> log;
  std::unique_ptr<protocol::Reader> reader;
  std::unique_ptr<protocol::Writer> writer;
  // Declared after reader and writer, so it is destroyed before the streams it was given.
  std::unique_ptr<protocol::Server> server;
  // Owned here because RegisterRoutes receives only a raw pointer to it.
  std::unique_ptr<protocol::Route> route;

  std::mutex writeMu;  // whole responses on standard output

  // The one-slot request channel.
  std::mutex mu;
  std::condition_variable cv;
  // Filled by the receiving thread; null means no request yet.
  std::unique_ptr<protocol::Request> request;
};

namespace {

void receiveRequest(const std::shared_ptr<Server::shared>& state) {
  // recoverReceiveRequest: a failure of the receiving task is logged; the time-out answers.
  try {
    auto [request, err] = state->server->ReceiveRequest();
    if (err) {
      state->log->Error("", "ErrorReceiveRequest", "err : %v", err);
      // A failed read is answered from the receiving thread itself, with no transaction ID.
      sendErrorResponse(*state, 500, exception::New("ErrScriptingMsgListener", err), COMMUNICATION_ERROR, "");
      return;
    }
    {
      // Stored under mu and then notified; the waiter's predicate reads it under the same lock.
      std::lock_guard<std::mutex> lock(state->mu);
      state->request = std::move(request);
    }
    state->cv.notify_one();
  } catch (const std::exception& e) {
    state->log->Error("", COMMUNICATION_ERROR, "failed to receive request, error: %v", std::string_view(e.what()));
  } catch (...) {
    state->log->Error("", COMMUNICATION_ERROR, "failed to receive request, error: %v", "unknown failure");
  }
}

}  // namespace

Server::Server(model::ConfigPtr cfg, std::shared_ptr<logger::Log> log)
    : Cfg(std::move(cfg)), Logger(std::move(log)), state_(std::make_shared<shared>()) {
  state_->log = Logger;
}

Server::~Server() = default;

void Server::Process() {
  state_->reader = pluginUtils::StandardIOReaderImpl().GetReader();
  state_->writer = pluginUtils::StandardIOWriterImpl().GetWriter();
  state_->server = protocol::http::GetServer(state_->reader.get(), state_->writer.get());
  registerRoutes();
  handleRequest();
}

void Server::registerRoutes() {
  Command command(Cfg, logger::Get(), "");
  state_->route = std::make_unique<protocol::Route>();
  state_->route->Path = Cfg->PluginPath.Command;
  state_->route->Handle = [command](protocol::Request& request) {
    Command call = command;  // the transaction ID lives only for this call
    return call.Handle(request);
  };
  state_->server->RegisterRoutes({state_->route.get()});
}

void Server::handleRequest() {
  auto [timeout, perr] = timeutil::ParseDuration(Cfg->RequestTimeout);
  if (perr) {
    Logger->Error("", COMMUNICATION_ERROR, "failed to parse timeout: %s, error: %v", Cfg->RequestTimeout, perr);
    // Falls back to the default so that a bad setting still bounds the wait.
    timeout = std::chrono::seconds(kDefaultRequestTimeoutSeconds);
  }
  const auto now = std::chrono::steady_clock::now();
  // Clamps the deadline: with a huge time-out, now plus timeout would overflow the clock, so the
  // wait then has no limit.
  const auto deadline = timeout > std::chrono::steady_clock::time_point::max() - now
                            ? std::chrono::steady_clock::time_point::max()
                            : now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);

  // The thread holds its own copy of state_, keeping the shared state alive if it is still blocked
  // reading when Process returns.
  std::thread(receiveRequest, state_).detach();

  std::unique_ptr<protocol::Request> request;
  {
    std::unique_lock<std::mutex> lock(state_->mu);
    // The predicate covers a request stored before the wait began and spurious wake-ups, and is
    // checked once more at the deadline.
    state_->cv.wait_until(lock, deadline, [this] { return state_->request != nullptr; });
    request = std::move(state_->request);
  }
  if (request) {
    executeRequest(*request);
    return;
  }
  // Reached when no request was stored by the deadline, including after a failed read.
  sendErrorResponse(*state_, 500, NewError("ErrRequestNotReceive"), COMMUNICATION_ERROR, "");
}

void Server::executeRequest(protocol::Request& request) {
  // A request without a route gets 404, and its handler never runs.
  if (request.Route == nullptr) {
    error err = NewError("ErrInvalidPluginPath");
    Logger->Error("", "ErrorexecuteRequest", "err : %v for request : %v", err, format::Pointer{&request});
    sendErrorResponse(*state_, 404, err, VALIDATION_ERROR, request.TransactionID);
    return;
  }
  auto [response, err] = request.Route->Handle(request);
  if (err) {
    Logger->Error("", "ErrorRoute.Handle", "err : %v for request : %v", err, format::Pointer{&request});
    sendErrorResponse(*state_, 500, err, EXECUTION_ERROR, request.TransactionID);
    return;
  }
  // Held across SendResponse so this answer cannot interleave with an error response written from
  // the receiving thread.
  std::lock_guard<std::mutex> lock(state_->writeMu);
  if (error serr = state_->server->SendResponse(response)) {
    Logger->Error(request.TransactionID, COMMUNICATION_ERROR, "failed to send responce, error: %v", serr);
  }
}

void sendErrorResponse(Server::shared& state, int status, const error& err, std::string_view code,
                       std::string_view transactionID) {
  state.log->Error(transactionID, code, "failed to execute a script, status: %d, error: %v", status, err);
  protocol::Response response = protocol::NewResponse();
  response.SetError(status, err);
  response.Headers.SetKeyValue("Velvane-Plugin-Broker-Path", "/errors");
  std::lock_guard<std::mutex> lock(state.writeMu);
  if (error serr = state.server->SendResponse(response)) {
    state.log->Error(transactionID, COMMUNICATION_ERROR, "failed to send responce, error: %v", serr);
  }
}

// X-Request-Id and TransactionID are set even when transactionID is empty; only the broker path
// and persist data are optional.
protocol::Response createResponseBody(std::string body, std::string_view brokerPath, std::string_view persistData,
                                      int status, std::string_view transactionID) {
  protocol::Response response = protocol::NewResponse();
  response.Body = std::move(body);
  response.Headers.SetKeyValue("Content-Type", "text/json");
  if (!brokerPath.empty()) response.Headers.SetKeyValue("Velvane-Plugin-Broker-Path", std::string(brokerPath));
  if (!persistData.empty()) response.Headers.SetKeyValue("Velvane-Plugin-Persist-Data", std::string(persistData));
  response.Headers.SetKeyValue("X-Request-Id", std::string(transactionID));
  response.TransactionID = std::string(transactionID);
  response.Status = status;
  return response;
}

}  // namespace quillmere::listeners

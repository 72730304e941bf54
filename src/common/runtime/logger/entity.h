// The records of a structured log entry: the event, its attached failure, the request
// identity, the host and the service, and the content of one entry.
//
// Plain values with public fields; a record owns its fields. They are encoded as JSON
// lines by the JSON line writer and carry no behaviour of their own here. Not
// synchronised: share only immutable instances between threads.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/contextutil/contextData.h"
#include "common/errors/error.h"

namespace quillmere::logger {

class ObjectEncoder;  // the JSON line encoder's object interface

// Anything that writes itself into a JSON object of a log line.
class ObjectMarshaler {
 public:
  virtual ~ObjectMarshaler() = default;
  [[nodiscard]] virtual error MarshalLogObject(ObjectEncoder& encoder) const = 0;
};

// A failure attached to an event.
struct Error {
  std::string ID;
  std::string Message;
  std::string Type;
  std::string StackTrace;
};

// One log event. `Data` values are of any kind; an ObjectMarshaler held in a
// std::shared_ptr<const ObjectMarshaler> is written as a nested object.
struct Event {
  std::chrono::system_clock::time_point Date{};
  std::string Source;
  std::string LogLevel;
  std::string Message;
  std::string ID;
  std::string Description;
  std::int64_t Duration = 0;
  std::optional<logger::Error> Error;
  std::map<std::string, std::any> Data;
  std::shared_ptr<const ObjectMarshaler> Audit;
};

// The request identity of an entry.
struct Resource {
  std::string ClientID;
  std::string PartnerID;
  std::string CorrelationID;
  std::string RequestID;
  std::string UserID;
  std::string CompanyID;
  std::string SiteID;
  std::string AgentID;
  std::string EndpointID;
  friend bool operator==(const Resource&, const Resource&) = default;
};

struct Host {
  std::string Name;
};

// The service identity, filled from a logger's configuration.
struct Service {
  std::string Name;
  std::string Version;
  std::string Owner;
  std::string BuildNumber;
  std::string CommitSHA;
  std::string BuildVersion;
  std::string Environment;
};

// The content of one entry.
struct LogContent {
  logger::Event Event;
  logger::Resource Resource;
};

// The request identity for an entry: from the context's `contextData` when `ctx`
// carries one (its TransactionID, or `transactionID` when that is empty, becomes
// CorrelationID), otherwise only CorrelationID = `transactionID`.
Resource getResourceFromContext(const contextutil::Context* ctx, std::string_view transactionID);

// An entry whose event holds `message` and `data` and whose resource is
// getResourceFromContext(ctx, transactionID).
LogContent structureLogData(std::string message, std::map<std::string, std::any> data, const contextutil::Context* ctx,
                            std::string_view transactionID);

}  // namespace quillmere::logger

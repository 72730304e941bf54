// The JSON forms of the log records (entity.h).
//
// Line form (`MarshalLogObject`): the members a record adds to its object in a JSON
// log line, in this order, each text only when it is not empty:
//   Event:    "Date" (RFC 3339, UTC, fraction without trailing zeros; always),
//             "Source", "Type" (LogLevel), "Message", "Id", "Description",
//             "Duration" (a number, when not 0), "Error" (nested, when present),
//             each Data entry under its own key (sorted by key; an entry that cannot
//             be encoded is left out), "Audit" (nested, when present)
//   Error:    "ID", "Message", "Type", "StackTrace"
//   Host:     "HostName"
//   Service:  "Name", "Version", "Owner", "BuildNumber", "CommitId", "BuildVersion",
//             "Environment"
//   Resource: "ClientId", "PartnerId", "CorrelationId", "UserId", "CompanyId",
//             "SiteId", "AgentId", "EndpointId", "RequestId"
// A record whose members are all empty writes an empty object. `MarshalLogObject`
// never fails.
//
// Plain form (`plainJSON`): a `LogContent` as the object {"Event":{...},
// "Resource":{...}} with the record keys: the event as above but with its Data as one
// nested "Data" object (left out when empty) and its Error's ID under "Id"; the
// resource in record order under "ClientID", "PartnerID", "CorrelationID",
// "RequestID", "UserID", "CompanyID", "SiteID", "AgentID", "EndpointID". '<', '>' and
// '&' are escaped in the plain form. It fails when a Data value cannot be encoded;
// the text form with field names (`formatValue(out, content, true)`, the %+v form)
// is the fallback for such content.
//
// Object writers (Audit, Data values) are written through their own
// MarshalLogObject in both forms. Pure functions; safe on any thread for distinct
// encoders.
#pragma once

#include <chrono>
#include <string>
#include <utility>

#include "common/errors/error.h"
#include "common/runtime/logger/encoder.h"
#include "common/runtime/logger/entity.h"
#include "common/timeutil/timeutil.h"

namespace quillmere::logger {

[[nodiscard]] error MarshalLogObject(const Event& event, ObjectEncoder& enc);
[[nodiscard]] error MarshalLogObject(const Error& err, ObjectEncoder& enc);
[[nodiscard]] error MarshalLogObject(const Host& host, ObjectEncoder& enc);
[[nodiscard]] error MarshalLogObject(const Service& service, ObjectEncoder& enc);
[[nodiscard]] error MarshalLogObject(const Resource& resource, ObjectEncoder& enc);

// An object writer over a record it refers to. REQUIRES: the record outlives it.
template <class R>
class recordObject final : public ObjectMarshaler {
 public:
  explicit recordObject(const R& record) : record_(record) {}
  [[nodiscard]] error MarshalLogObject(ObjectEncoder& enc) const override {
    return logger::MarshalLogObject(record_, enc);
  }

 private:
  const R& record_;
};

// The instant `t` as a timeutil::Time.
timeutil::Time timeOf(std::chrono::system_clock::time_point t);

// "2026-03-09T08:00:35.25Z": the instant in UTC, fraction without trailing zeros.
std::string rfc3339(std::chrono::system_clock::time_point t);

// The plain JSON form of `content`, or an error when a Data value cannot be encoded.
[[nodiscard]] std::pair<std::string, error> plainJSON(const LogContent& content);

// %v / %+v forms of the records: "{Event:{Date:... Source: LogLevel:INFO ...}
// Resource:{ClientID: ...}}" with field names, the same without them. Dates print as
// "2026-03-09 08:00:35.25 +0000 UTC", Data as "map[key:value ...]", an absent Error
// or Audit as "<nil>", an Audit as its line-form JSON object.
void formatValue(std::string& out, const Error& err, bool withFieldNames);
void formatValue(std::string& out, const Event& event, bool withFieldNames);
void formatValue(std::string& out, const Resource& resource, bool withFieldNames);
void formatValue(std::string& out, const LogContent& content, bool withFieldNames);

}  // namespace quillmere::logger

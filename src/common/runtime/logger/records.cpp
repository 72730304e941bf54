/*
 * Writes log records as JSON through an ObjectEncoder, in two shapes. The MarshalLogObject
 * overloads add a record's members straight into the enclosing object. plainJSON builds a
 * standalone {"Event":...,"Resource":...} document, reusing addEventHead but switching to
 * record-style keys through plainError and plainResource. In both shapes addText skips empty
 * texts, so an all-empty record gives an empty object.
 */
#include "common/runtime/logger/records.h"

#include <string>
#include <utility>

#include "common/jsonwriter/writer.h"
#include "common/timeutil/timetext.h"

namespace quillmere::logger {
namespace {

// This single check keeps unset text members out of every object in this file, in both shapes.
void addText(ObjectEncoder& enc, std::string_view key, std::string_view value) {
  if (!value.empty()) enc.AddString(key, value);
}

// The members of an event shared by both forms, up to and including "Duration".
void addEventHead(const Event& e, ObjectEncoder& enc) {
  enc.AddString("Date", rfc3339(e.Date));
  addText(enc, "Source", e.Source);
  addText(enc, "Type", e.LogLevel);
  addText(enc, "Message", e.Message);
  addText(enc, "Id", e.ID);
  addText(enc, "Description", e.Description);
  // Zero counts as unset and is omitted; a negative Duration is still written.
  if (e.Duration != 0) enc.AddInt64("Duration", e.Duration);
}

// The plain form of an Error: as in a line, but the ID under "Id".
class plainError final : public ObjectMarshaler {
 public:
  explicit plainError(const Error& e) : e_(e) {}
  [[nodiscard]] error MarshalLogObject(ObjectEncoder& enc) const override {
    addText(enc, "Id", e_.ID);
    addText(enc, "Message", e_.Message);
    addText(enc, "Type", e_.Type);
    addText(enc, "StackTrace", e_.StackTrace);
    return nullptr;
  }

 private:
  // Holds a reference, so the Error must outlive the writer; in plainJSON it lives only for one
  // AddObject call.
  const Error& e_;
};

// The plain form of a Resource: record order and record keys.
class plainResource final : public ObjectMarshaler {
 public:
  explicit plainResource(const Resource& r) : r_(r) {}
  [[nodiscard]] error MarshalLogObject(ObjectEncoder& enc) const override {
    addText(enc, "ClientID", r_.ClientID);
    addText(enc, "PartnerID", r_.PartnerID);
    addText(enc, "CorrelationID", r_.CorrelationID);
    addText(enc, "RequestID", r_.RequestID);
    addText(enc, "UserID", r_.UserID);
    addText(enc, "CompanyID", r_.CompanyID);
    addText(enc, "SiteID", r_.SiteID);
    addText(enc, "AgentID", r_.AgentID);
    addText(enc, "EndpointID", r_.EndpointID);
    return nullptr;
  }

 private:
  const Resource& r_;
};

// The %v form of a value of any kind.

}  // namespace

timeutil::Time timeOf(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // floor, rather than truncation, keeps the nanosecond part in [0, 1e9) before the epoch: -1.25 s
  // gives -2 seconds and 750000000 nanoseconds.
  const auto secs = floor<seconds>(t);
  return timeutil::Time{secs.time_since_epoch().count(),
                        static_cast<int32_t>(duration_cast<nanoseconds>(t - secs).count())};
}

std::string rfc3339(std::chrono::system_clock::time_point t) { return timeutil::FormatRFC3339(timeOf(t)); }

error MarshalLogObject(const Event& e, ObjectEncoder& enc) {
  addEventHead(e, enc);
  // The nested Error uses the line-form key "ID", unlike plainError. The encoder's result is
  // dropped because this function always reports success.
  if (e.Error) (void)enc.AddObject("Error", recordObject<Error>(*e.Error));
  // A value that cannot be encoded is left out; the rest of the line is unaffected.
  for (const auto& [key, value] : e.Data) (void)enc.AddReflected(key, value);
  if (e.Audit) (void)enc.AddObject("Audit", *e.Audit);
  return nullptr;
}

error MarshalLogObject(const Error& err, ObjectEncoder& enc) {
  addText(enc, "ID", err.ID);
  addText(enc, "Message", err.Message);
  addText(enc, "Type", err.Type);
  addText(enc, "StackTrace", err.StackTrace);
  return nullptr;
}

error MarshalLogObject(const Host& host, ObjectEncoder& enc) {
  addText(enc, "HostName", host.Name);
  return nullptr;
}

error MarshalLogObject(const Service& s, ObjectEncoder& enc) {
  addText(enc, "Name", s.Name);
  addText(enc, "Version", s.Version);
  addText(enc, "Owner", s.Owner);
  addText(enc, "BuildNumber", s.BuildNumber);
  addText(enc, "CommitId", s.CommitSHA);
  addText(enc, "BuildVersion", s.BuildVersion);
  addText(enc, "Environment", s.Environment);
  return nullptr;
}

error MarshalLogObject(const Resource& r, ObjectEncoder& enc) {
  // The line form uses "…Id" keys and writes RequestId last. plainResource uses "…ID" and writes
  // RequestID after CorrelationID, so readers of both forms must expect the difference.
  addText(enc, "ClientId", r.ClientID);
  addText(enc, "PartnerId", r.PartnerID);
  addText(enc, "CorrelationId", r.CorrelationID);
  addText(enc, "UserId", r.UserID);
  addText(enc, "CompanyId", r.CompanyID);
  addText(enc, "SiteId", r.SiteID);
  addText(enc, "AgentId", r.AgentID);
  addText(enc, "EndpointId", r.EndpointID);
  addText(enc, "RequestId", r.RequestID);
  return nullptr;
}

std::pair<std::string, error> plainJSON(const LogContent& content) {
  const Event& e = content.Event;
  // Every Data value is checked before anything is written, so a bad value yields "" and an error
  // instead of half an object.
  for (const auto& [key, value] : e.Data) {
    if (!canEncode(value)) return {"", NewError("json: unsupported value in Data under key " + key)};
  }
  std::string out;
  // escapeHTML escapes '<', '>' and '&' in the plain form; the text forms in recordtext.cpp turn
  // it off.
  jsonwriter::Writer w(out, jsonwriter::Options{.escapeHTML = true});
  // w and enc write into the same buffer, so the raw BeginObject/Key calls and the encoder calls
  // must interleave in nesting order.
  ObjectEncoder enc(w, out);
  w.BeginObject();
  w.Key("Event");
  w.BeginObject();
  addEventHead(e, enc);
  if (e.Error) (void)enc.AddObject("Error", plainError(*e.Error));
  // Data entries become one nested object here, instead of being spread among the event's members
  // as in the line form.
  if (!e.Data.empty()) {
    w.Key("Data");
    w.BeginObject();
    for (const auto& [key, value] : e.Data) (void)enc.AddReflected(key, value);
    w.EndObject();
  }
  if (e.Audit) (void)enc.AddObject("Audit", *e.Audit);
  w.EndObject();
  (void)enc.AddObject("Resource", plainResource(content.Resource));
  w.EndObject();
  return {std::move(out), nullptr};
}

}  // namespace quillmere::logger

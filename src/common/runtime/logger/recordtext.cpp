// The %v and %+v text forms of the log records (declared in records.h).
#include "common/runtime/logger/records.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/format/format.h"
#include "common/jsonwriter/writer.h"
#include "common/timeutil/timetext.h"

namespace quillmere::logger {
namespace {

// Declared ahead because the map and list printers below call back into it for each element.
void formatAny(std::string& out, const std::any& v, bool plus);

struct dataMap {
  const std::map<std::string, std::any>& entries;
};

// Prints entries in the map's sorted key order, e.g. "map[a:1 b:2]", with a single space between
// entries; an empty map gives "map[]".
void formatValue(std::string& out, const dataMap& d, bool plus) {
  out.append("map[");
  bool first = true;
  for (const auto& [key, value] : d.entries) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(key);
    out.push_back(':');
    formatAny(out, value, plus);
  }
  out.push_back(']');
}

// An object writer printed as its line-form JSON object.
void appendObjectJSON(std::string& out, const ObjectMarshaler* m) {
  // A null writer, such as an absent Audit, prints "<nil>".
  if (m == nullptr) {
    out.append("<nil>");
    return;
  }
  // HTML escaping stays off so text reads as written. The marshaler's error is dropped, which
  // keeps whatever members it had already added.
  jsonwriter::Writer w(out, jsonwriter::Options{.escapeHTML = false});
  w.BeginObject();
  ObjectEncoder enc(w, out);
  (void)m->MarshalLogObject(enc);
  w.EndObject();
}

struct auditValue {
  const ObjectMarshaler* object;
};

void formatValue(std::string& out, const auditValue& a, bool) { appendObjectJSON(out, a.object); }

void formatAny(std::string& out, const std::any& v, bool plus) {
  // An empty any and a stored nullptr both print "<nil>".
  if (!v.has_value() || v.type() == typeid(std::nullptr_t)) return out.append("<nil>"), void();
  // Types are tried in order and the first exact match wins. std::any_cast does not convert, so an
  // int never matches double and reaches the JSON branch.
  if (const auto* p = std::any_cast<std::string>(&v)) return format::formatValue(out, *p, plus);
  if (const auto* p = std::any_cast<std::string_view>(&v)) return format::formatValue(out, *p, plus);
  if (const auto* p = std::any_cast<const char*>(&v)) return format::formatValue(out, *p, plus);
  if (const auto* p = std::any_cast<bool>(&v)) return format::formatValue(out, *p, plus);
  if (const auto* p = std::any_cast<double>(&v)) return format::formatValue(out, *p, plus);
  if (const auto* p = std::any_cast<float>(&v)) return format::formatValue(out, *p, plus);
  // Object writers held by shared_ptr, const or not, print as their JSON object.
  if (const auto* p = std::any_cast<std::shared_ptr<const ObjectMarshaler>>(&v)) {
    return appendObjectJSON(out, p->get());
  }
  if (const auto* p = std::any_cast<std::shared_ptr<ObjectMarshaler>>(&v)) return appendObjectJSON(out, p->get());
  if (const auto* p = std::any_cast<std::vector<std::string>>(&v)) return format::formatValue(out, *p, plus);
  if (const auto* p = std::any_cast<std::map<std::string, std::any>>(&v)) return formatValue(out, dataMap{*p}, plus);
  // A list prints as "[a b c]", with each element passed back through formatAny.
  if (const auto* p = std::any_cast<std::vector<std::any>>(&v)) {
    out.push_back('[');
    for (size_t i = 0; i < p->size(); ++i) {
      if (i) out.push_back(' ');
      formatAny(out, (*p)[i], plus);
    }
    out.push_back(']');
    return;
  }
  // Integers, and the JSON form for whatever else can be encoded.
  if (canEncode(v)) {
    jsonwriter::Writer w(out, jsonwriter::Options{.escapeHTML = false});
    writeAny(w, out, v);
    return;
  }
  // A value the encoder cannot take prints as a placeholder, so one odd value never breaks the
  // line.
  out.append("<unprintable>");
}

}  // namespace

void formatValue(std::string& out, const Error& err, bool plus) {
  format::Record(out, plus)
      .Field("ID", err.ID)
      .Field("Message", err.Message)
      .Field("Type", err.Type)
      .Field("StackTrace", err.StackTrace);
}

void formatValue(std::string& out, const Event& e, bool plus) {
  // Date uses the time-text form, not RFC 3339. Data and Audit go through the local wrappers so
  // that each gets its own printer.
  format::Record(out, plus)
      .Field("Date", timeutil::FormatTimeText(timeOf(e.Date)))
      .Field("Source", e.Source)
      .Field("LogLevel", e.LogLevel)
      .Field("Message", e.Message)
      .Field("ID", e.ID)
      .Field("Description", e.Description)
      .Field("Duration", e.Duration)
      .Field("Error", e.Error)
      .Field("Data", dataMap{e.Data})
      .Field("Audit", auditValue{e.Audit.get()});
}

void formatValue(std::string& out, const Resource& r, bool plus) {
  // The field order matches plainResource, with RequestID after CorrelationID, and differs from
  // the line form.
  format::Record(out, plus)
      .Field("ClientID", r.ClientID)
      .Field("PartnerID", r.PartnerID)
      .Field("CorrelationID", r.CorrelationID)
      .Field("RequestID", r.RequestID)
      .Field("UserID", r.UserID)
      .Field("CompanyID", r.CompanyID)
      .Field("SiteID", r.SiteID)
      .Field("AgentID", r.AgentID)
      .Field("EndpointID", r.EndpointID);
}

void formatValue(std::string& out, const LogContent& c, bool plus) {
  // Nests the two records, so %+v gives "{Event:{...} Resource:{...}}".
  format::Record(out, plus).Field("Event", c.Event).Field("Resource", c.Resource);
}

}  // namespace quillmere::logger

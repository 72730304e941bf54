// The JSON forms of the log records: the members each record writes into a JSON line
// (line keys) and the plain form of an entry used by text `LogEvent` lines (record
// keys), plus the value encoding of Data entries.
#include "common/runtime/logger/records.h"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/format/format.h"
#include "common/jsonwriter/writer.h"
#include "common/runtime/logger/encoder.h"

namespace quillmere::logger {
namespace {

using namespace std::chrono;

// Builds a UTC time point from a calendar day and clock parts; duration_cast truncates to
// system_clock's tick, so finer nanosecond values may be cut.
system_clock::time_point at(year_month_day day, hours h, minutes m, seconds s, nanoseconds ns) {
  return system_clock::time_point(
      duration_cast<system_clock::duration>(sys_days(day).time_since_epoch() + h + m + s + ns));
}

// 08:00:35.250 on 2026-03-09; the line form prints it with trailing zeros dropped, as "35.25Z".
const system_clock::time_point kDate = at(2026y / 3 / 9, 8h, 0min, 35s, 250ms);

// The object a record writes in a line.
template <class R>
std::string lineObject(const R& record) {
  std::string out;
  // HTML escaping is off, so '<', '>' and '&' stay literal in the line form.
  jsonwriter::Writer w(out, jsonwriter::Options{.escapeHTML = false});
  ObjectEncoder enc(w, out);
  // MarshalLogObject only adds members, so the braces come from here. A marshalling error fails
  // the calling test, but the partial text is still returned.
  w.BeginObject();
  EXPECT_EQ(MarshalLogObject(record, enc), nullptr);
  w.EndObject();
  return out;
}

// An object writer with two members.
class auditRecord final : public ObjectMarshaler {
 public:
  // Two members in a fixed order, so tests can see the Audit record nested as an object that keeps
  // call order.
  [[nodiscard]] error MarshalLogObject(ObjectEncoder& enc) const override {
    enc.AddString("User", "root");
    enc.AddInt64("Count", 2);
    return nullptr;
  }
};

// Sets every Event member. Data is given as zeta before alpha, and the expected outputs write
// alpha first.
Event fullEvent() {
  Event e;
  e.Date = kDate;
  e.Source = "src";
  e.LogLevel = "INFO";
  e.Message = "msg";
  e.ID = "ev-1";
  e.Description = "desc";
  e.Duration = 1500;
  // Fields in order ID, Message, Type, StackTrace, matching the keys in the expected JSON.
  e.Error = logger::Error{"E1", "boom", "Fatal", "at x"};
  e.Data = {{"zeta", std::any(std::string("z"))}, {"alpha", std::any(7)}};
  e.Audit = std::make_shared<auditRecord>();
  return e;
}

// Each row compares one record's members with exact text. Empty string members are left out, but
// Event always writes Date, even the epoch of a default Event.
TEST(LineForm, Records) {
  Resource someResource;
  someResource.RequestID = "rq";
  someResource.ClientID = "cl";
  // Aggregate order puts RequestID fourth; the line form moves RequestId to the end, as the
  // full-resource row checks.
  Resource fullResource{"cl", "pa", "co", "rq", "us", "cm", "si", "ag", "en"};
  struct Row {
    const char* name;
    std::string got;
    const char* want;
  };
  const Row rows[] = {
      {"full event, members in order, Data between Error and Audit", lineObject(fullEvent()),
       R"({"Date":"2026-03-09T08:00:35.25Z","Source":"src","Type":"INFO","Message":"msg","Id":"ev-1",)"
       R"("Description":"desc","Duration":1500,"Error":{"ID":"E1","Message":"boom","Type":"Fatal",)"
       R"("StackTrace":"at x"},"alpha":7,"zeta":"z","Audit":{"User":"root","Count":2}})"},
      {"empty event writes its Date alone", lineObject(Event{}), R"({"Date":"1970-01-01T00:00:00Z"})"},
      {"error with only an ID", lineObject(logger::Error{"E9", "", "", ""}), R"({"ID":"E9"})"},
      {"empty host", lineObject(Host{}), "{}"},
      {"host", lineObject(Host{"edge-gw-01"}), R"({"HostName":"edge-gw-01"})"},
      {"service keys", lineObject(Service{"n", "v", "o", "b", "c", "bv", "e"}),
       R"({"Name":"n","Version":"v","Owner":"o","BuildNumber":"b","CommitId":"c","BuildVersion":"bv",)"
       R"("Environment":"e"})"},
      {"service with a name only", lineObject(Service{"SCRIPTING-PLUGIN", "", "", "", "", "", ""}),
       R"({"Name":"SCRIPTING-PLUGIN"})"},
      {"resource: ClientId first, RequestId last", lineObject(someResource),
       R"({"ClientId":"cl","RequestId":"rq"})"},
      {"full resource in line order", lineObject(fullResource),
       R"({"ClientId":"cl","PartnerId":"pa","CorrelationId":"co","UserId":"us","CompanyId":"cm","SiteId":"si",)"
       R"("AgentId":"ag","EndpointId":"en","RequestId":"rq"})"},
      {"empty resource", lineObject(Resource{}), "{}"},
  };
  // Streams the row name into the failure message, so a mismatch names its case.
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.name;
}

TEST(LineForm, TextEscaping) {
  Event e;
  e.Date = kDate;
  e.Message = std::string("a<b>&\"q\"\\\n\x01 bad:\xff end \xe2\x80\xa8");
  EXPECT_EQ(lineObject(e),
            R"({"Date":"2026-03-09T08:00:35.25Z","Message":"a<b>&\"q\"\\\n\u0001 bad:\ufffd end \u2028"})");
}

// Each row puts one value under "k" and checks the members written after Date. An empty want means
// the value cannot be encoded and its key is dropped while the line is still written.
TEST(LineForm, DataValues) {
  struct Row {
    const char* name;
    std::any value;
    const char* want;  // the event's members after "Date"
  };
  const std::shared_ptr<const ObjectMarshaler> audit = std::make_shared<auditRecord>();
  const Row rows[] = {
      {"text, HTML characters kept", std::string("<a&b>"), R"("k":"<a&b>")"},
      {"text literal", static_cast<const char*>("lit"), R"("k":"lit")"},
      {"bool", true, R"("k":true)"},
      {"negative int", -12, R"("k":-12)"},
      {"large unsigned", std::numeric_limits<uint64_t>::max(), R"("k":18446744073709551615)"},
      {"double", 2.5, R"("k":2.5)"},
      {"tiny double in exponent form", 1e-7, R"("k":1e-7)"},
      {"huge double in exponent form", 1e21, R"("k":1e+21)"},
      {"float", 0.1f, R"("k":0.1)"},
      {"nothing", std::any(), R"("k":null)"},
      {"null", nullptr, R"("k":null)"},
      {"object writer nested", audit, R"("k":{"User":"root","Count":2})"},
      {"null object writer", std::shared_ptr<const ObjectMarshaler>(), R"("k":null)"},
      {"text list", std::vector<std::string>{"a", "b"}, R"("k":["a","b"])"},
      {"text map", std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}, R"("k":{"a":"1","b":"2"})"},
      {"nested values", std::map<std::string, std::any>{{"n", 1}, {"l", std::vector<std::any>{std::string("x"), false}}},
       R"("k":{"l":["x",false],"n":1})"},
      {"NaN left out", std::nan(""), ""},
      {"infinity inside a list left out", std::vector<std::any>{1, std::numeric_limits<double>::infinity()}, ""},
      {"unknown kind left out", std::chrono::seconds(3), ""},
  };
  for (const Row& r : rows) {
    Event e;
    e.Date = kDate;
    e.Data = {{"k", r.value}};
    // Adds the comma only for a non-empty want: the bool row gives {"Date":…,"k":true}, the NaN
    // row just {"Date":…}.
    const std::string want =
        std::string(R"({"Date":"2026-03-09T08:00:35.25Z")") + (*r.want ? "," : "") + r.want + "}";
    EXPECT_EQ(lineObject(e), want) << r.name;
  }
}

// A NaN in the middle of Data drops only its own key; the entries around it and the Audit member
// after Data are still written.
TEST(LineForm, UnencodableDataLeavesTheOtherMembers) {
  Event e;
  e.Date = kDate;
  e.Message = "m";
  e.Data = {{"a", 1}, {"b", std::nan("")}, {"c", 3}};
  e.Audit = std::make_shared<auditRecord>();
  EXPECT_EQ(lineObject(e),
            R"({"Date":"2026-03-09T08:00:35.25Z","Message":"m","a":1,"c":3,"Audit":{"User":"root","Count":2}})");
}

// Nests the event under "Event" and the resource under "Resource", both present even when empty.
// Data becomes a nested object, Error's ID key is "Id", resource keys are spelled "ID" in
// declaration order, and HTML characters are escaped.
TEST(PlainForm, RecordKeys) {
  Resource someResource;
  someResource.RequestID = "rq";
  someResource.ClientID = "cl";
  LogContent withError;
  withError.Event.Date = kDate;
  withError.Event.LogLevel = "ERROR";
  withError.Event.Error = logger::Error{"E1", "boom", "", ""};
  LogContent empty;
  // 5 µs shows that the plain form writes six fraction digits here: ".000005Z".
  empty.Event.Date = at(2026y / 1 / 2, 0h, 0min, 0s, 5us);
  LogContent full;
  full.Event = fullEvent();
  full.Resource = Resource{"cl", "pa", "co", "rq", "us", "cm", "si", "ag", "en"};
  LogContent html;
  html.Event.Date = kDate;
  html.Event.Message = "<b>&";
  html.Event.Data = {{"k", std::any(std::string("<i>"))}};
  LogContent partial;
  partial.Event.Date = kDate;
  partial.Resource = someResource;
  struct Row {
    const char* name;
    // A reference: the LogContent objects above outlive rows, so it stays valid through the loop.
    const LogContent& content;
    const char* want;
  };
  const Row rows[] = {
      {"error ID under Id", withError,
       R"({"Event":{"Date":"2026-03-09T08:00:35.25Z","Type":"ERROR","Error":{"Id":"E1","Message":"boom"}},)"
       R"("Resource":{}})"},
      {"empty content keeps Event and Resource", empty,
       R"({"Event":{"Date":"2026-01-02T00:00:00.000005Z"},"Resource":{}})"},
      {"full content: Data nested and sorted, resource in record order", full,
       R"({"Event":{"Date":"2026-03-09T08:00:35.25Z","Source":"src","Type":"INFO","Message":"msg","Id":"ev-1",)"
       R"("Description":"desc","Duration":1500,"Error":{"Id":"E1","Message":"boom","Type":"Fatal",)"
       R"("StackTrace":"at x"},"Data":{"alpha":7,"zeta":"z"},"Audit":{"User":"root","Count":2}},)"
       R"("Resource":{"ClientID":"cl","PartnerID":"pa","CorrelationID":"co","RequestID":"rq","UserID":"us",)"
       R"("CompanyID":"cm","SiteID":"si","AgentID":"ag","EndpointID":"en"}})"},
      {"HTML characters escaped", html,
       R"({"Event":{"Date":"2026-03-09T08:00:35.25Z","Message":"\u003cb\u003e\u0026",)"
       R"("Data":{"k":"\u003ci\u003e"}},"Resource":{}})"},
      {"resource: RequestID fourth", partial,
       R"({"Event":{"Date":"2026-03-09T08:00:35.25Z"},"Resource":{"ClientID":"cl","RequestID":"rq"}})"},
  };
  for (const Row& r : rows) {
    auto [json, err] = plainJSON(r.content);
    EXPECT_EQ(err, nullptr) << r.name;
    EXPECT_EQ(json, r.want) << r.name;
  }
}

// Unlike the line form, the plain form fails as a whole on a NaN, returning empty text and an
// error. format::ToString then prints the content with field names when its flag is true.
TEST(PlainForm, UnencodableDataFailsAndPrintsWithFieldNames) {
  LogContent c;
  c.Event.Date = kDate;
  c.Event.LogLevel = "INFO";
  c.Event.Message = "m";
  c.Event.Data = {{"bad", std::nan("")}, {"n", 4}};
  c.Resource.CorrelationID = "tx";
  auto [json, err] = plainJSON(c);
  EXPECT_NE(err, nullptr);
  EXPECT_EQ(json, "");
  EXPECT_EQ(format::ToString(c, true),
            "{Event:{Date:2026-03-09 08:00:35.25 +0000 UTC Source: LogLevel:INFO Message:m ID: Description: "
            "Duration:0 Error:<nil> Data:map[bad:nan n:4] Audit:<nil>} Resource:{ClientID: PartnerID: "
            "CorrelationID:tx RequestID: UserID: CompanyID: SiteID: AgentID: EndpointID:}}");
  // Sets Error, Audit and a text Data entry to show the nameless print: Error as a braced field
  // list, Data as map[...], and Audit as its JSON object.
  c.Event.Error = logger::Error{"E1", "boom", "", ""};
  c.Event.Audit = std::make_shared<auditRecord>();
  c.Event.Data = {{"s", std::any(std::string("v"))}};
  EXPECT_EQ(format::ToString(c, false),
            "{{2026-03-09 08:00:35.25 +0000 UTC  INFO m   0 {E1 boom  } map[s:v] {\"User\":\"root\",\"Count\":2}} "
            "{  tx      }}");
}

}  // namespace
}  // namespace quillmere::logger

// JSON lines of loggers whose format is "JSON" and `LogEvent` in both formats. Lines
// of STDERR loggers are captured from standard error and parsed; key order is
// compared as written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime/logger/encoder.h"
#include "common/runtime/logger/fdcapture.h"
#include "common/runtime/logger/jsonlines.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/loggerImpl.h"
#include "common/runtime/logger/memwriter.h"
#include "common/timeutil/timeparse.h"

namespace quillmere::logger {
namespace {

using namespace std::chrono;
using logtest::fdCapture;
using logtest::hostName;
using logtest::keyList;
using logtest::keysOf;
using logtest::makeLogger;
using logtest::memWriter;
using logtest::ojson;
using logtest::parse;
using logtest::splitLines;
using logtest::splitTime;

// "logger/json_test.cpp:<line>"
std::string callerAt(int line) { return "logger/json_test.cpp:" + std::to_string(line); }

// A JSON INFO line has the top-level keys Caller, Event, Host, Service and Resource in that order,
// and its Event date is an RFC 3339 UTC time between the clock readings taken around the call.
TEST(JsonLines, InfoLineLayout) {
  auto log = makeLogger("json-info", "JSON", kINFO);
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  const auto before = system_clock::now();
  // The caller field names the line of the call that follows, so this declaration must stay
  // directly above it.
  const int line = __LINE__ + 1;
  log->Info("req-42", "Handler: request received");
  const auto after = system_clock::now();
  const auto lines = splitLines(capture.finish());
  ASSERT_EQ(lines.size(), 1u);
  const ojson j = parse(lines[0]);
  EXPECT_EQ(keysOf(j), (keyList{"Caller", "Event", "Host", "Service", "Resource"}));
  EXPECT_EQ(keysOf(j["Event"]), (keyList{"Date", "Type", "Message"}));
  const std::string date = j["Event"].value("Date", "");
  auto [t, terr] = timeutil::ParseRFC3339(date);
  ASSERT_EQ(terr, nullptr) << date;
  EXPECT_EQ(date.back(), 'Z');
  // Only whole seconds are compared, so a written time that is truncated to seconds still falls
  // inside the bounds.
  EXPECT_GE(t.sec, duration_cast<seconds>(before.time_since_epoch()).count());
  EXPECT_LE(t.sec, duration_cast<seconds>(after.time_since_epoch()).count());
  // The whole line, with nothing between the items.
  EXPECT_EQ(lines[0], R"({"Caller":")" + callerAt(line) + R"(","Event":{"Date":")" + date +
                          R"(","Type":"INFO","Message":"Handler: request received"},"Host":{"HostName":")" +
                          hostName() +
                          R"("},"Service":{"Name":"SCRIPTING-PLUGIN"},"Resource":{"CorrelationId":"req-42"}})");
}

// Error and Fatal join the code and the formatted text with one space, e.g. ErrorX with failed %d
// and 3 gives ErrorX failed 3; WarnC without a context and InfoWithLevel keep their own level
// types.
TEST(JsonLines, TypesOfTheLevelOperations) {
  auto log = makeLogger("json-levels", "JSON", kTRACE);
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  log->Trace("t", "m1");
  log->Debug("t", "m2");
  log->Info("t", "m3");
  log->Warn("t", "m4");
  log->Error("t", "ErrorX", "failed %d", 3);
  log->Fatal("t", "ErrorF", "fatal %s", "but running");
  log->WarnC(nullptr, "m5");
  log->InfoWithLevel("t", 2, "m6");
  const auto lines = splitLines(capture.finish());
  struct Want {
    const char* type;
    const char* message;
  };
  const Want want[] = {{"TRACE", "m1"}, {"DEBUG", "m2"}, {"INFO", "m3"}, {"WARN", "m4"}, {"ERROR", "ErrorX failed 3"},
                       {"FATAL", "ErrorF fatal but running"}, {"WARN", "m5"}, {"INFO", "m6"}};
  ASSERT_EQ(lines.size(), std::size(want));
  for (size_t i = 0; i < lines.size(); ++i) {
    const ojson j = parse(lines[i]);
    EXPECT_EQ(j["Event"].value("Type", ""), want[i].type) << lines[i];
    EXPECT_EQ(j["Event"].value("Message", ""), want[i].message) << lines[i];
  }
}

// Resource holds only non-empty fields, with keys ending in Id, and is an empty object when
// neither the call nor a context supplies any.
TEST(JsonLines, ResourceFromTheCallOrTheContext) {
  auto log = makeLogger("json-resource", "JSON", kINFO);
  contextutil::contextData withT1;
  withT1.TransactionID = "T1";
  withT1.RequestID = "rq";
  withT1.ClientID = "cl";
  contextutil::Context ctxT1;
  ctxT1.SetValue(contextutil::kCorrelationIDKey, withT1);
  contextutil::contextData noTransaction;
  noTransaction.UserID = "u";
  contextutil::Context ctxEmpty;
  ctxEmpty.SetValue(contextutil::kCorrelationIDKey, noTransaction);

  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  log->Info("", "no transaction, no context");
  log->InfoC(&ctxT1, "context with T1");
  log->InfoC(&ctxEmpty, "context without a transaction ID");
  log->ErrorC(nullptr, "E", "no context");
  const auto lines = splitLines(capture.finish());
  ASSERT_EQ(lines.size(), 4u);
  // This is checked on the raw text as well, so the empty object is written as {} just before the
  // closing brace.
  EXPECT_NE(lines[0].find(R"(,"Resource":{}})"), std::string::npos) << lines[0];
  EXPECT_EQ(parse(lines[0])["Resource"], ojson::object());
  const ojson r1 = parse(lines[1])["Resource"];
  EXPECT_EQ(keysOf(r1), (keyList{"ClientId", "CorrelationId", "RequestId"}));
  EXPECT_EQ(r1.value("CorrelationId", ""), "T1");
  // A context without a transaction ID still contributes its UserID.
  EXPECT_EQ(parse(lines[2])["Resource"].dump(), R"({"UserId":"u"})");
  EXPECT_EQ(parse(lines[3])["Resource"].dump(), "{}");
}

// Sets the event data of the copy it is applied to.
class withData final : public Option {
 public:
  // The static_cast assumes the target is a loggerImpl, since setData is reached through that type
  // and not through Log.
  void apply(Log& target) const override {
    static_cast<loggerImpl&>(target).setData(eventData{"task", std::string("<t1>")});
  }
};

// The data set on the copy follows Message in the copy's Event object only. The original's next
// line has no data key, and both lines reach the same standard error stream.
TEST(JsonLines, EventDataOfACopy) {
  auto log = makeLogger("json-data", "JSON", kINFO);
  auto copy = log->With({std::make_shared<withData>()});
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  copy->Info("t", "with data");
  log->Info("t", "without");
  const auto lines = splitLines(capture.finish());
  ASSERT_EQ(lines.size(), 2u) << "the copy shares the structured logger";
  EXPECT_EQ(keysOf(parse(lines[0])["Event"]), (keyList{"Date", "Type", "Message", "task"}));
  EXPECT_NE(lines[0].find(R"("task":"<t1>")"), std::string::npos) << "no HTML escaping in lines: " << lines[0];
  EXPECT_EQ(keysOf(parse(lines[1])["Event"]), (keyList{"Date", "Type", "Message"}));
}

// A JSON logger keeps writing to standard error after SetWriter, and the memory writer receives
// nothing.
TEST(JsonLines, SetWriterLeavesJsonLinesOnTheirOutput) {
  auto log = makeLogger("json-setwriter", "JSON", kINFO);
  auto mem = std::make_shared<memWriter>();
  log->SetWriter(mem);
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  log->Info("t", "still on stderr");
  const auto lines = splitLines(capture.finish());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(parse(lines[0])["Event"].value("Message", ""), "still on stderr");
  EXPECT_TRUE(mem->chunks().empty());
}

// An audit record of an event.
class audit final : public ObjectMarshaler {
 public:
  // Adds one string field and returns no error, so Audit comes out as {"Who":"root"}.
  [[nodiscard]] error MarshalLogObject(ObjectEncoder& enc) const override {
    enc.AddString("Who", "root");
    return nullptr;
  }
};

// An event with every field set, including a WARN level, an error, one data entry and an audit
// object, shared by the LogEvent tests.
Event sampleEvent() {
  Event e;
  e.Date = sys_days(2026y / 3 / 9) + 8h + 35s + 250ms;
  e.Source = "scheduler";
  e.LogLevel = "WARN";
  e.Message = "m";
  e.ID = "ev-1";
  e.Duration = 42;
  e.Error = logger::Error{"E1", "boom", "", ""};
  e.Data = {{"attempt", std::any(2)}};
  e.Audit = std::make_shared<audit>();
  return e;
}

// The Event keys follow the struct order, with data entries placed between Error and Audit. The
// level appears as Type and the ID as Id, and the empty Error fields are left out.
TEST(LogEvent, JsonLine) {
  auto log = makeLogger("json-event", "JSON", kINFO);
  contextutil::contextData d;
  d.SiteID = "site";
  contextutil::Context ctx;
  ctx.SetValue(contextutil::kCorrelationIDKey, d);
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  const auto before = system_clock::now();
  const int line = __LINE__ + 1;
  log->LogEvent(&ctx, sampleEvent());
  const auto lines = splitLines(capture.finish());
  ASSERT_EQ(lines.size(), 1u);
  const ojson j = parse(lines[0]);
  EXPECT_EQ(j.value("Caller", ""), callerAt(line));
  EXPECT_EQ(keysOf(j["Event"]),
            (keyList{"Date", "Source", "Type", "Message", "Id", "Duration", "Error", "attempt", "Audit"}));
  auto [t, terr] = timeutil::ParseRFC3339(j["Event"].value("Date", ""));
  ASSERT_EQ(terr, nullptr);
  EXPECT_GE(t.sec, duration_cast<seconds>(before.time_since_epoch()).count()) << "the event's Date is replaced";
  EXPECT_EQ(j["Event"].value("Type", ""), "WARN");
  EXPECT_EQ(j["Event"]["Duration"], 42);
  EXPECT_EQ(j["Event"]["Error"].dump(), R"({"ID":"E1","Message":"boom"})");
  EXPECT_EQ(j["Event"]["attempt"], 2);
  EXPECT_EQ(j["Event"]["Audit"].dump(), R"({"Who":"root"})");
  EXPECT_EQ(j["Resource"].dump(), R"({"SiteId":"site"})") << "the context's record, no transaction ID";
}

// The sample event's type is WARN. For JSON loggers the expected table writes it under the TRACE,
// DEBUG, INFO and OFF filters and drops it under WARN, ERROR and FATAL.
TEST(LogEvent, JsonLoggersDropEventsBelowTheirFilter) {
  struct Row {
    const char* name;
    logger::LogLevel level;
    bool written;
  };
  const Row rows[] = {
      {"TRACE", kTRACE, true}, {"DEBUG", kDEBUG, true},  {"INFO", kINFO, true}, {"WARN", kWARN, false},
      {"ERROR", kERROR, false}, {"FATAL", kFATAL, false}, {"OFF", kOFF, true},
  };
  for (const Row& r : rows) {
    // A unique name for each row gives each filter a logger of its own.
    auto log = makeLogger(std::string("json-event-filter-") + r.name, "JSON", r.level);
    fdCapture capture(STDERR_FILENO);
    ASSERT_TRUE(capture.ok());
    log->LogEvent(nullptr, sampleEvent());
    EXPECT_EQ(splitLines(capture.finish()).size(), r.written ? 1u : 0u) << r.name;
  }
}

// At the ERROR filter, a JSON logger writes the Error and Fatal lines but not the WARN event,
// while a Text logger at the same filter writes the event and drops only the Info call.
TEST(LogEvent, JsonAtErrorDropsEventsTextAtErrorWritesThem) {
  auto json = makeLogger("json-at-error", "JSON", kERROR);
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  json->Info("t", "dropped by the gate");
  json->Error("t", "E1", "error line");
  json->Fatal("t", "F1", "fatal line");
  json->LogEvent(nullptr, sampleEvent());
  const auto lines = splitLines(capture.finish());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(parse(lines[0])["Event"].value("Type", ""), "ERROR");
  EXPECT_EQ(parse(lines[1])["Event"].value("Type", ""), "FATAL");

  // Text loggers write to the writer set on them, so kDISCARD plus a memory writer captures their
  // lines.
  auto text = makeLogger("text-at-error", "Text", kERROR, kDISCARD);
  auto mem = std::make_shared<memWriter>();
  text->SetWriter(mem);
  text->Info("t", "dropped by the gate");
  text->LogEvent(nullptr, sampleEvent());
  ASSERT_EQ(mem->chunks().size(), 1u);
  EXPECT_NE(mem->chunks()[0].find(": WARN {\"Event\":"), std::string::npos) << mem->chunks()[0];
}

// In Text format LogEvent writes the caller and the level, then the event as compact JSON, with
// angle brackets escaped, the event's own date kept and Resource keys ending in ID. When the data
// holds a NaN, which JSON cannot encode, it writes a dump of every field instead.
TEST(LogEvent, TextLineHoldsThePlainJsonForm) {
  // The OFF filter does not stop LogEvent in Text format.
  auto log = makeLogger("text-event", "Text", kOFF, kDISCARD);
  auto mem = std::make_shared<memWriter>();
  log->SetWriter(mem);
  Event e;
  e.Date = sys_days(2026y / 3 / 9) + 8h + 35s + 250ms;
  e.LogLevel = "INFO";
  e.Message = "a <b>";
  e.Error = logger::Error{"E1", "", "", ""};
  contextutil::contextData d;
  d.TransactionID = "T1";
  d.RequestID = "rq";
  contextutil::Context ctx;
  ctx.SetValue(contextutil::kCorrelationIDKey, d);
  const int line = __LINE__ + 1;
  log->LogEvent(&ctx, e);
  e.Data = {{"bad", std::any(std::nan(""))}};
  e.Error.reset();
  log->LogEvent(nullptr, e);
  const auto chunks = mem->chunks();
  ASSERT_EQ(chunks.size(), 2u);
  const auto first = splitTime(chunks[0]);
  ASSERT_TRUE(first.ok) << chunks[0];
  // The two spaces after the service name mark the empty transaction ID slot.
  EXPECT_EQ(first.rest, hostName() + " SCRIPTING-PLUGIN  " + callerAt(line) +
                            R"(: INFO {"Event":{"Date":"2026-03-09T08:00:35.25Z","Type":"INFO",)"
                            R"("Message":"a \u003cb\u003e","Error":{"Id":"E1"}},)"
                            R"("Resource":{"CorrelationID":"T1","RequestID":"rq"}})"
                            "\n");
  // The second LogEvent call sits three lines below the first, hence line + 3.
  const auto second = splitTime(chunks[1]);
  ASSERT_TRUE(second.ok) << chunks[1];
  EXPECT_EQ(second.rest, hostName() + " SCRIPTING-PLUGIN  " + callerAt(line + 3) +
                             ": INFO {Event:{Date:2026-03-09 08:00:35.25 +0000 UTC Source: LogLevel:INFO "
                             "Message:a <b> ID: Description: Duration:0 Error:<nil> Data:map[bad:nan] Audit:<nil>} "
                             "Resource:{ClientID: PartnerID: CorrelationID: RequestID: UserID: CompanyID: SiteID: "
                             "AgentID: EndpointID:}}\n");
}

}  // namespace
}  // namespace quillmere::logger

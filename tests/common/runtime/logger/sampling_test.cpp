// Per-second sampling of JSON lines: the sampler's counting, the structured logger
// with a fake clock, and a STDERR JSON logger writing 250 entries at once.
#include "common/runtime/logger/sampler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/runtime/logger/fdcapture.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/memwriter.h"
#include "common/runtime/logger/records.h"
#include "common/runtime/logger/settings.h"
#include "common/runtime/logger/structured.h"

namespace quillmere::logger {
namespace {

using namespace std::chrono;
using logtest::fdCapture;
using logtest::memWriter;

const system_clock::time_point kStart = sys_days(2026y / 3 / 9) + 8h;

// The 1-based numbers of the entries `s` lets through when `count` entries of
// `level` arrive at the times `when(i)`.
template <class When>
std::vector<int> passed(sampler& s, structuredLevel level, int count, When when) {
  std::vector<int> out;
  for (int i = 1; i <= count; ++i) {
    if (s.allow(level, when(i))) out.push_back(i);
  }
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

TEST(Sampler, FirstHundredThenEveryHundredthWithinOneSecond) {
  sampler s(100, 100);
  // 250 entries spread over 0.996 s.
  const auto got = passed(s, structuredLevel::info, 250, [](int i) { return kStart + i * 4ms - 4ms; });
  auto want = range(1, 100);
  want.push_back(200);
  EXPECT_EQ(got, want);
}

TEST(Sampler, WindowRestartsWithTheFirstEntryAfterItEnds) {
  sampler s(100, 100);
  // 150 entries at the start, then 150 more 1.5 s later: the second burst opens a
  // new window and starts counting at 1 again.
  auto first = passed(s, structuredLevel::warn, 150, [](int) { return kStart; });
  EXPECT_EQ(first, range(1, 100));
  auto second = passed(s, structuredLevel::warn, 150, [](int) { return kStart + 1500ms; });
  EXPECT_EQ(second, range(1, 100));
  // Exactly one second after a window opened, the window has ended.
  sampler edge(1, 100);
  EXPECT_TRUE(edge.allow(structuredLevel::info, kStart));
  EXPECT_FALSE(edge.allow(structuredLevel::info, kStart + 999ms));
  EXPECT_TRUE(edge.allow(structuredLevel::info, kStart + 1s));
  // The new window is measured from its own first entry, not from the old window's end.
  EXPECT_FALSE(edge.allow(structuredLevel::info, kStart + 1s + 999ms));
}

TEST(Sampler, LevelsCountSeparately) {
  sampler s(2, 3);
  std::vector<std::string> got;
  const structuredLevel order[] = {structuredLevel::info,  structuredLevel::error, structuredLevel::info,
                                   structuredLevel::info,  structuredLevel::error, structuredLevel::info,
                                   structuredLevel::info,  structuredLevel::error, structuredLevel::info};
  for (structuredLevel l : order) got.push_back(std::string(levelText(l)) + (s.allow(l, kStart) ? "+" : "-"));
  // info: 1+ 2+ 3- 4- 5+ 6- ; error: 1+ 2+ 3-
  const std::vector<std::string> want = {"info+", "error+", "info+", "info-", "error+",
                                         "info-", "info+",  "error-", "info-"};
  EXPECT_EQ(got, want);
}

// A clock the test moves by hand.
struct fakeClock {
  std::shared_ptr<std::atomic<system_clock::time_point>> now =
      std::make_shared<std::atomic<system_clock::time_point>>(kStart);
  structuredLogger::Clock fn() const {
    return [n = now] { return n->load(); };
  }
};

encoderSettings jsonSettings(structuredLevel level) {
  Config c;
  c.LogFormat = "JSON";
  c.Destination = kSTDERR;
  encoderSettings s = GetEncoderConfig(c);
  EXPECT_TRUE(s.sampling);
  s.level = level;
  return s;
}

TEST(StructuredSampling, FileLoggerNeverSamples) {
  fakeClock clock;
  const Host host{"h"};
  const recordObject<Host> hostObject(host);
  const structuredField fields[] = {{"Host", &hostObject}};

  // The settings ask for sampling; the FILE builder ignores them.
  auto mem = std::make_shared<memWriter>();
  auto errors = std::make_shared<memWriter>();
  auto [fileLogger, ferr] =
      buildLoggerSyncWriter(mem, jsonSettings(structuredLevel::debug), {clock.fn(), errors});
  ASSERT_EQ(ferr, nullptr);
  for (int i = 0; i < 250; ++i) fileLogger->Log(structuredLevel::info, "", {"a/b.cpp", 1}, fields);
  EXPECT_EQ(mem->chunks().size(), 250u) << "the FILE structured logger never samples";
  EXPECT_EQ(mem->chunks()[0], R"({"Caller":"a/b.cpp:1","Host":{"HostName":"h"}})"
                              "\n");
  EXPECT_TRUE(errors->chunks().empty());
}

TEST(StructuredSampling, StderrLoggerWithFakeClock) {
  fakeClock clock;
  const Host host{"h"};
  const recordObject<Host> hostObject(host);
  const structuredField fields[] = {{"Host", &hostObject}};
  auto errors = std::make_shared<memWriter>();
  auto [log, err] = buildLogger(jsonSettings(structuredLevel::info), {clock.fn(), errors});
  ASSERT_EQ(err, nullptr);
  ASSERT_TRUE(log->settings().sampling);

  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  for (int i = 0; i < 250; ++i) {
    log->Log(structuredLevel::info, "", {"x/y.cpp", static_cast<unsigned>(i + 1)}, fields);
    *clock.now = kStart + (i + 1) * 3ms;  // all 250 within 0.75 s
  }
  // After the window, the count starts again.
  *clock.now = kStart + 1200ms;
  log->Log(structuredLevel::info, "", {"x/y.cpp", 999}, fields);
  const std::string out = capture.finish();

  std::vector<std::string> callers;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "unterminated line";
    const std::string line = out.substr(pos, end - pos);
    const size_t from = line.find("x/y.cpp:");
    const size_t to = line.find('"', from);
    ASSERT_NE(from, std::string::npos) << line;
    callers.push_back(line.substr(from + 8, to - from - 8));
    pos = end + 1;
  }
  ASSERT_EQ(callers.size(), 102u);
  EXPECT_EQ(callers[0], "1");
  EXPECT_EQ(callers[99], "100");
  EXPECT_EQ(callers[100], "200");
  EXPECT_EQ(callers[101], "999");
  EXPECT_TRUE(errors->chunks().empty());
}

TEST(StructuredSampling, StderrJsonLoggerWrites101Of250) {
  static std::atomic<int> made{0};
  Config c;
  c.Name = "sampled-json-" + std::to_string(++made);
  c.Destination = kSTDERR;
  c.LogFormat = "JSON";
  c.ServiceName = "s";
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  auto [log, err] = Create(c);
  ASSERT_EQ(err, nullptr);
  // 250 short calls take a few milliseconds, far inside one sampling second. The
  // lines are kept short so that all 250 would fit the capture pipe if sampling
  // failed to drop any.
  const auto began = steady_clock::now();
  for (int i = 1; i <= 250; ++i) log->Info("", "%d", i);
  const auto took = steady_clock::now() - began;
  const std::string out = capture.finish();
  ASSERT_LT(took, 1s) << "the calls did not fit in one sampling window";

  std::vector<std::string> messages;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(pos, end - pos);
    const size_t from = line.find(R"("Message":")");
    ASSERT_NE(from, std::string::npos) << line;
    messages.push_back(line.substr(from + 11, line.find('"', from + 11) - from - 11));
    pos = end + 1;
  }
  ASSERT_EQ(messages.size(), 101u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(messages[static_cast<size_t>(i)], std::to_string(i + 1));
  EXPECT_EQ(messages[100], "200");
}

}  // namespace
}  // namespace quillmere::logger

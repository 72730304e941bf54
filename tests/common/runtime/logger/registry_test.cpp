// The logger registry: Create, Update, Get and GetViaName, and the outputs the
// destinations open. Every test uses logger names of its own; the tests about the
// process logger run in a fresh child process, so test order does not matter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/runtime/logger/fdcapture.h"
#include "common/runtime/logger/logger.h"

namespace quillmere::logger {
namespace {

using logtest::fdCapture;

// `base` with a suffix no other call returns, so repeated runs in one process never
// meet a logger of an earlier run.
std::string uniqueName(const std::string& base) {
  // The prefix increment makes the first name end in 1. The atomic lets concurrent callers still
  // get distinct suffixes.
  static std::atomic<int> counter{0};
  return base + std::to_string(++counter);
}

// Reports a failed check of a child process on its standard error; counts it.
int check(bool ok, const char* what) {
  // Returns 1 on failure so callers can add results; the child exits with the sum, and any
  // non-zero code fails ExitedWithCode(0).
  if (!ok) std::fprintf(stderr, "check failed: %s\n", what);
  return ok ? 0 : 1;
}

// The defaults Create fills in for an empty Config: name and service from the process name, Text
// format, FILE with rotation limits 20/30/5, and a "-" filler. The configured level stays unset
// while the effective level is INFO.
int checkProcessLogger(const std::shared_ptr<Log>& log) {
  const Config c = log->GetConfig();
  int bad = 0;
  bad += check(c.Name == "test_logger", "Name is the process name");
  bad += check(c.LogFormat == "Text", "LogFormat Text");
  bad += check(c.LogLevel == logger::LogLevel{}, "level stays unset");
  bad += check(log->LogLevel() == kINFO, "effective level INFO");
  bad += check(c.Destination == kFILE, "destination FILE");
  bad += check(c.Filler == "-", "Filler -");
  bad += check(c.ServiceName == "test_logger", "ServiceName is the process name");
  // The file name may have a folder prefix; only its last part must be test_logger.log.
  bad += check(std::regex_match(c.FileName, std::regex("(.*/)?test_logger\\.log")), "FileName");
  bad += check(c.MaxSize == 20 && c.MaxAge == 30 && c.MaxBackups == 5, "rotation defaults");
  return bad;
}

// An empty name registers the process logger. A second Create returns that same logger plus an
// error naming it and its file, and does not replace it.
int createThenGet() {
  auto [log, err] = Create(Config{});
  int bad = check(err == nullptr, "first Create succeeds");
  bad += checkProcessLogger(log);
  bad += check(Get() == log, "Get returns the created logger");
  bad += check(GetViaName("") == log, "the empty name is the process name");
  auto [again, err2] = Create(Config{});
  bad += check(again == log, "second Create returns the first logger");
  bad += check(
      ErrorText(err2) == "LoggerAlreadyInitialized for name :: test_logger and File :: " + log->GetConfig().FileName,
      "second Create reports LoggerAlreadyInitialized");
  return bad;
}

// Get before any Create builds the process logger with the same defaults, so the later Create
// finds it and reports LoggerAlreadyInitialized.
int getThenCreate() {
  auto log = Get();
  int bad = checkProcessLogger(log);
  auto [again, err] = Create(Config{});
  bad += check(again == log, "Create after Get returns the logger Get made");
  bad += check(ErrorText(err).starts_with("LoggerAlreadyInitialized for name :: test_logger and File :: "),
               "Create after Get reports LoggerAlreadyInitialized");
  return bad;
}

TEST(ProcessLogger, CreateWithUnsetConfig) {
  // The threadsafe style re-runs the test binary for the child, so it starts with no process
  // logger even after other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::_Exit ends the child with the failure count and skips static destructors and atexit
  // handlers.
  EXPECT_EXIT(std::_Exit(createThenGet()), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessLogger, GetBeforeCreate) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(getThenCreate()), ::testing::ExitedWithCode(0), "");
}

// Discard-Logger is found by name without any Create in this test, with DISCARD destination and
// Text format.
TEST(Registry, DiscardLoggerExists) {
  auto log = GetViaName("Discard-Logger");
  ASSERT_NE(log, nullptr);
  const Config c = log->GetConfig();
  EXPECT_EQ(c.Destination, kDISCARD);
  EXPECT_EQ(c.LogFormat, "Text");
  EXPECT_EQ(c.LogLevel, logger::LogLevel{});
  EXPECT_EQ(log->LogLevel(), kINFO);
}

// The second Create's level and destination are ignored. The file name drops the logger name's
// spaces and follows the process name, so "Dup Logger 3" gives test_logger-DupLogger3.log.
TEST(Registry, SecondCreateKeepsTheFirstLogger) {
  Config first;
  first.Name = uniqueName("Dup Logger ");
  first.LogLevel = kWARN;
  first.Destination = kDISCARD;
  auto [log, err] = Create(first);
  ASSERT_EQ(err, nullptr) << ErrorText(err);

  Config second = first;
  second.LogLevel = kDEBUG;
  second.Destination = kSTDOUT;
  auto [again, err2] = Create(second);
  EXPECT_EQ(again, log);
  EXPECT_TRUE(
      std::regex_match(ErrorText(err2), std::regex("LoggerAlreadyInitialized for name :: Dup Logger [0-9]+ and File :: "
                                                   "(.*/)?test_logger-DupLogger[0-9]+\\.log")))
      << ErrorText(err2);
  EXPECT_EQ(log->LogLevel(), kWARN);
  EXPECT_EQ(log->GetConfig().Destination, kDISCARD);
}

// Update on an unregistered name creates the logger, and on that path the Text and "-" defaults
// are applied.
TEST(Registry, UpdateOfAnUnknownNameCreates) {
  Config c;
  c.Name = uniqueName("update-creates-");
  c.LogLevel = kDEBUG;
  c.Destination = kDISCARD;
  auto [log, err] = Update(c);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  EXPECT_EQ(GetViaName(c.Name), log);
  EXPECT_EQ(log->LogLevel(), kDEBUG);
  EXPECT_EQ(log->GetConfig().LogFormat, "Text");
  EXPECT_EQ(log->GetConfig().Filler, "-");
}

// Update on a known name keeps the same Log object but replaces its whole config. Fields not set
// in next come back empty, or for ServiceName as the process name, not the earlier "SVC".
TEST(Registry, UpdateOfAKnownNameChangesItInPlace) {
  Config c;
  c.Name = uniqueName("update-in-place-");
  c.LogLevel = kWARN;
  c.Destination = kDISCARD;
  c.ServiceName = "SVC";
  auto [log, err] = Create(c);
  ASSERT_EQ(err, nullptr) << ErrorText(err);

  Config next;
  next.Name = c.Name;
  next.LogLevel = kDEBUG;
  next.Destination = kSTDOUT;
  // Capture starts before Update, so the newly opened stdout writer's output is recorded.
  fdCapture out(STDOUT_FILENO);
  ASSERT_TRUE(out.ok());
  auto [same, err2] = Update(next);
  log->Debug("tx-9", "now on stdout");
  const std::string written = out.finish();

  EXPECT_EQ(err2, nullptr) << ErrorText(err2);
  EXPECT_EQ(same, log);
  EXPECT_EQ(log->LogLevel(), kDEBUG);
  const Config now = log->GetConfig();
  EXPECT_EQ(now.Destination, kSTDOUT);
  EXPECT_EQ(now.LogFormat, "") << "Update does not set the Text default";
  EXPECT_EQ(now.Filler, "") << "Update does not set the filler default";
  EXPECT_EQ(now.ServiceName, "test_logger") << "the old record is dropped, not merged";
  // Only fragments are matched, because the line also holds the time and a source line number that
  // change.
  EXPECT_NE(written.find(" test_logger tx-9 logger/registry_test.cpp:"), std::string::npos) << written;
  EXPECT_NE(written.find(": DEBUG  now on stdout\n"), std::string::npos) << written;
}

// An unknown destination value, 7, becomes FILE with the default rotation limits and a file name
// built from the logger name; an Update with destination 0 also ends up as FILE.
TEST(Registry, InvalidDestinationBecomesFile) {
  Config c;
  c.Name = uniqueName("order-seven-");
  c.Destination = Destination{7, "\"SEVEN\""};
  auto [log, err] = Create(c);
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  const Config now = log->GetConfig();
  EXPECT_EQ(now.Destination, kFILE);
  EXPECT_EQ(now.MaxSize, 20);
  EXPECT_EQ(now.MaxAge, 30);
  EXPECT_EQ(now.MaxBackups, 5);
  EXPECT_TRUE(std::regex_match(now.FileName, std::regex("(.*/)?test_logger-order-seven-[0-9]+\\.log"))) << now.FileName;

  Config update = c;
  update.Destination = Destination{0, ""};
  auto [same, err2] = Update(update);
  EXPECT_EQ(err2, nullptr);
  EXPECT_EQ(same->GetConfig().Destination, kFILE);
}

TEST(Registry, MemoryAndDiscardWriteNothing) {
  struct Row {
    const char* name;
    Destination d;
  };
  const Row rows[] = {{"memory-logger", kMEMORY}, {"discard-logger", kDISCARD}};
  for (const Row& r : rows) {
    Config c;
    c.Name = uniqueName(r.name);
    c.Destination = r.d;
    fdCapture out(STDOUT_FILENO);
    fdCapture errOut(STDERR_FILENO);
    ASSERT_TRUE(out.ok() && errOut.ok());
    auto [log, err] = Create(c);
    // Fatal is used so any output at all would show up; the call returns, which the loop relies on
    // to check the next row.
    log->Fatal("t", "F", "must not appear");
    EXPECT_EQ(out.finish(), "") << r.name;
    EXPECT_EQ(errOut.finish(), "") << r.name;
    EXPECT_EQ(err, nullptr) << r.name;
    EXPECT_EQ(log->GetConfig().Destination, r.d) << r.name;
  }
}

// Update to DISCARD closes the standard-error writer, yet descriptor 2 must stay open; fcntl
// F_GETFD returns -1 on a closed descriptor.
TEST(Registry, StderrOutputSurvivesReconfiguring) {
  Config c;
  c.Name = uniqueName("stderr-logger-");
  c.Destination = kSTDERR;
  fdCapture errOut(STDERR_FILENO);
  ASSERT_TRUE(errOut.ok());
  auto [log, err] = Create(c);
  log->Warn("tx", "to stderr");
  c.Destination = kDISCARD;
  auto [same, err2] = Update(c);  // closes the standard-error writer
  (void)same;
  log->Warn("tx", "dropped");
  const std::string written = errOut.finish();
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(err2, nullptr);
  EXPECT_NE(written.find(": WARN   to stderr\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("dropped"), std::string::npos) << written;
  EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFD), -1) << "standard error is still open";
}

// Eight threads race Create on one name: all must get the same pointer, and exactly one gets no
// error.
TEST(Registry, ConcurrentCreateMakesOneLogger) {
  constexpr int kThreads = 8;
  const std::string name = uniqueName("raced-");
  std::vector<std::shared_ptr<Log>> got(kThreads);
  std::vector<error> errs(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Config c;
      c.Name = name;
      c.Destination = kDISCARD;
      // Each thread writes only its own slot, so the vectors need no lock, and join orders the
      // writes before the reads below.
      std::tie(got[i], errs[i]) = Create(c);
    });
  }
  for (auto& t : threads) t.join();
  int created = 0;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(got[i], got[0]);
    if (errs[i] == nullptr) ++created;
  }
  EXPECT_EQ(created, 1);
}

TEST(RegistryDeathTest, UnknownNameIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // GetViaName on an unknown name ends the process with this message on standard error instead of
  // returning a logger.
  EXPECT_DEATH((void)GetViaName("no-such-logger"), "^logger with Name: no-such-logger does not exist\n");
}

}  // namespace
}  // namespace quillmere::logger

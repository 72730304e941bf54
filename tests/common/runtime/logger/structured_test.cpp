// The structured logger's caller texts, failure reports and Sync, and FILE loggers
// writing JSON and text lines into the rotating log file.
#include "common/runtime/logger/structured.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/runtime/logger/fdcapture.h"
#include "common/runtime/logger/jsonlines.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/memwriter.h"
#include "common/runtime/logger/records.h"
#include "common/runtime/logger/rotating.h"
#include "common/runtime/logger/settings.h"

namespace quillmere::logger {
namespace {

using namespace std::chrono;
using logtest::fdCapture;
using logtest::keyList;
using logtest::keysOf;
using logtest::makeLogger;
using logtest::memWriter;
using logtest::ojson;
using logtest::parse;
using logtest::splitLines;
using logtest::uniqueName;

// callerText keeps the last two path elements. A path with one or two elements stays as it is,
// except that "/a/b.cpp" loses its leading slash while "/main.cpp" keeps it.
TEST(StructuredLogger, CallerTexts) {
  struct Row {
    const char* file;
    unsigned line;
    const char* want;
  };
  const Row rows[] = {
      {"/work/src/listeners/handler.cpp", 57, "listeners/handler.cpp:57"},
      {"listeners/handler.cpp", 7, "listeners/handler.cpp:7"},
      {"main.cpp", 1, "main.cpp:1"},
      {"/main.cpp", 2, "/main.cpp:2"},
      {"/a/b.cpp", 3, "a/b.cpp:3"},
  };
  for (const Row& r : rows) EXPECT_EQ(callerText({r.file, r.line}), r.want) << r.file;
}

// A writer whose writes fail.
class failingWriter final : public Writer {
 public:
  // Every write returns zero bytes and an error, so each Log call reaches the logger's error
  // report.
  std::pair<size_t, error> Write(std::string_view) override { return {0, NewError("disk full")}; }
  error Close() override { return nullptr; }
};

// A writer that can sync, with the given result.
class syncingWriter final : public Writer, public Syncer {
 public:
  explicit syncingWriter(error result) : result_(std::move(result)) {}
  std::pair<size_t, error> Write(std::string_view b) override { return {b.size(), nullptr}; }
  error Close() override { return nullptr; }
  // Counts calls so the test can check that the logger's Sync reaches the writer exactly once and
  // passes on its result.
  error Sync() override {
    ++syncs;
    return result_;
  }
  int syncs = 0;

 private:
  const error result_;
};

// FILE settings turn sampling off, so no entry written through them is dropped.
encoderSettings fileJsonSettings() {
  Config c;
  c.LogFormat = "JSON";
  c.Destination = kFILE;
  return GetEncoderConfig(c);
}

// The error lines below print this clock's 250 ms fraction as ".25", with trailing zeros removed.
const system_clock::time_point kNow = sys_days(2026y / 3 / 9) + 8h + 35s + 250ms;

// Failures go to the injected error writer, prefixed with the injected clock's time and not with
// the real time. A failed write is reported as "write error", and an empty caller file as
// "Logger.check error"; in the second case the entry is still written, only without a Caller key.
TEST(StructuredLogger, FailuresAreReportedOnTheErrorOutput) {
  auto errors = std::make_shared<memWriter>();
  const Host host{};
  const recordObject<Host> hostObject(host);
  const structuredField fields[] = {{"Host", &hostObject}};

  auto [failing, err] =
      buildLoggerSyncWriter(std::make_shared<failingWriter>(), fileJsonSettings(), {[] { return kNow; }, errors});
  ASSERT_EQ(err, nullptr);
  failing->Log(structuredLevel::error, "", {"a/b.cpp", 1}, fields);
  ASSERT_EQ(errors->chunks().size(), 1u);
  EXPECT_EQ(errors->chunks()[0], "2026-03-09 08:00:35.25 +0000 UTC write error: disk full\n");

  auto mem = std::make_shared<memWriter>();
  auto [log, err2] = buildLoggerSyncWriter(mem, fileJsonSettings(), {[] { return kNow; }, errors});
  ASSERT_EQ(err2, nullptr);
  log->Log(structuredLevel::info, "", {"", 0}, fields);
  ASSERT_EQ(errors->chunks().size(), 2u);
  EXPECT_EQ(errors->chunks()[1], "2026-03-09 08:00:35.25 +0000 UTC Logger.check error: failed to get caller\n");
  ASSERT_EQ(mem->chunks().size(), 1u);
  EXPECT_EQ(mem->chunks()[0], "{\"Host\":{}}\n") << "no Caller, and an empty host is an empty object";
}

TEST(StructuredLogger, MemoryOutputCannotBeOpened) {
  Config c;
  c.LogFormat = "JSON";
  c.Destination = kMEMORY;
  auto [log, err] = buildLogger(GetEncoderConfig(c));
  EXPECT_EQ(log, nullptr);
  EXPECT_EQ(ErrorText(err), "can't open output \"memory://\"");
}

// Sync returns the writer's own Sync result when the writer is a Syncer, and nullptr when it is
// not.
TEST(Sync, ReportsTheOutputsFlush) {
  auto failing = std::make_shared<syncingWriter>(NewError("sync failed"));
  auto [a, aerr] = buildLoggerSyncWriter(failing, fileJsonSettings());
  ASSERT_EQ(aerr, nullptr);
  EXPECT_EQ(ErrorText(a->Sync()), "sync failed");
  EXPECT_EQ(failing->syncs, 1);

  auto [b, berr] = buildLoggerSyncWriter(std::make_shared<memWriter>(), fileJsonSettings());
  ASSERT_EQ(berr, nullptr);
  EXPECT_EQ(b->Sync(), nullptr) << "a writer that cannot sync has nothing to flush";

  // Standard error captured into a pipe cannot be synced: nothing to flush.
  auto stderrLogger = makeLogger("json-sync", "JSON", kINFO);
  fdCapture capture(STDERR_FILENO);
  ASSERT_TRUE(capture.ok());
  EXPECT_EQ(stderrLogger->Sync(), nullptr);
  (void)capture.finish();

  // MEMORY: no structured logger; JSON lines are dropped and there is nothing to flush.
  auto memory = makeLogger("json-memory", "JSON", kINFO, kMEMORY);
  // Both streams are captured to show that the MEMORY logger writes nothing to either.
  fdCapture out(STDOUT_FILENO);
  fdCapture errOut(STDERR_FILENO);
  ASSERT_TRUE(out.ok() && errOut.ok());
  memory->Info("t", "dropped");
  EXPECT_EQ(memory->Sync(), nullptr);
  EXPECT_EQ(out.finish(), "");
  EXPECT_EQ(errOut.finish(), "");
}

// Points descriptor 2 at a temporary file so the logger's stderr output lands on something that
// can be synced. The saved duplicate restores the real stderr before any expectation runs, so test
// failure output does not go into the file.
TEST(Sync, StderrOnAFileIsSynced) {
  char path[] = "/tmp/json-sync-XXXXXX";
  const int fd = ::mkostemp(path, O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(saved, 0);
  ASSERT_GE(::dup2(fd, STDERR_FILENO), 0);
  auto log = makeLogger("json-sync-file", "JSON", kINFO);
  log->Info("t", "to a file");
  // Sync runs while descriptor 2 still refers to the file; its result is checked only after stderr
  // is restored.
  const error err = log->Sync();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  std::ifstream in(path);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(path);
  EXPECT_EQ(err, nullptr);
  EXPECT_NE(content.find(R"("Message":"to a file")"), std::string::npos) << content;
}

// Create fills the unset rotation limits with 20, 30 and 5, keeps the given FileName, and writes
// FILE output through a rotatingWriter. All 250 JSON entries reach the file without sampling.
TEST(FileLogger, RotationDefaultsAndLinesInTheFile) {
  char dirTemplate[] = "/tmp/json-file-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::filesystem::path dir(dirTemplate);
  const std::string jsonPath = (dir / "logs" / "plugin.log").string();
  const std::string textPath = (dir / "logs" / "text.log").string();

  Config c;
  c.Name = uniqueName("file-json");
  c.FileName = jsonPath;
  c.LogFormat = "JSON";
  c.Destination = kFILE;
  c.ServiceName = "SCRIPTING-PLUGIN";
  auto [log, err] = Create(c);
  ASSERT_EQ(err, nullptr);
  const Config stored = log->GetConfig();
  EXPECT_EQ(stored.MaxSize, 20);
  EXPECT_EQ(stored.MaxAge, 30);
  EXPECT_EQ(stored.MaxBackups, 5);
  EXPECT_EQ(stored.FileName, jsonPath);
  auto* rotating = dynamic_cast<rotatingWriter*>(log->GetWriter().get());
  ASSERT_NE(rotating, nullptr) << "the FILE output is the rotating writer";

  for (int i = 1; i <= 250; ++i) log->Info("tx", "entry %d", i);
  EXPECT_EQ(log->Sync(), nullptr);

  Config t;
  t.Name = uniqueName("file-text");
  t.FileName = textPath;
  t.Destination = kFILE;
  t.ServiceName = "SCRIPTING-PLUGIN";
  auto [textLog, terr] = Create(t);
  ASSERT_EQ(terr, nullptr);
  textLog->Warn("tx", "a text line");
  auto* textRotating = dynamic_cast<rotatingWriter*>(textLog->GetWriter().get());
  ASSERT_NE(textRotating, nullptr);

  // Both rotating writers are waited on before the files are read, so their pending work is
  // finished first.
  rotating->waitForTidy();
  textRotating->waitForTidy();
  std::ifstream jsonFile(jsonPath);
  std::string content((std::istreambuf_iterator<char>(jsonFile)), std::istreambuf_iterator<char>());
  const auto lines = splitLines(content);
  ASSERT_EQ(lines.size(), 250u) << "FILE lines are never sampled";
  const ojson first = parse(lines[0]);
  // JSON lines carry their keys in this order, with the message nested inside Event.
  EXPECT_EQ(keysOf(first), (keyList{"Caller", "Event", "Host", "Service", "Resource"}));
  EXPECT_EQ(first["Event"].value("Message", ""), "entry 1");
  EXPECT_EQ(parse(lines[249])["Event"].value("Message", ""), "entry 250");
  std::ifstream textFile(textPath);
  std::string text((std::istreambuf_iterator<char>(textFile)), std::istreambuf_iterator<char>());
  // The text line carries the service name, the transaction ID and the caller trimmed to its last
  // two path elements. The six-character padded level follows the caller's colon.
  EXPECT_NE(text.find(" SCRIPTING-PLUGIN tx logger/structured_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(": WARN   a text line\n"), std::string::npos) << text;

  // Reconfiguring closes the file; the directory can then go.
  Config off = stored;
  off.Destination = kDISCARD;
  (void)Update(off);
  // The text logger is reconfigured from its own current config, so only its Destination changes.
  Config textOff = textLog->GetConfig();
  textOff.Destination = kDISCARD;
  (void)Update(textOff);
  std::error_code ec;
  // The error_code overload keeps a removal failure from throwing out of the test.
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace quillmere::logger

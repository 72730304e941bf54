// Level operations, outputs and copies of a logger, observed through a memory writer.
#include "common/runtime/logger/logger.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/runtime/logger/memwriter.h"

namespace quillmere::logger {
namespace {

using logtest::memWriter;
using logtest::splitTime;

// Falls back to - when the host name cannot be read, and the last byte of the buffer stays a
// terminator.
std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "-";
  return buf;
}

// A logger registered under a name of its own, writing into `mem`.
class LevelOps : public ::testing::Test {
 protected:
  // The name joins the current test name with a counter, so loggers made within one test, such as
  // one per table row, stay distinct. Output is discarded until SetWriter points it at a fresh
  // memWriter, which replaces mem on every call.
  std::shared_ptr<Log> make(const logger::LogLevel& level, int relativeCallDepth = 0) {
    Config c;
    static std::atomic<int> made{0};
    c.Name = std::string("ops-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
             std::to_string(++made);
    c.Destination = kDISCARD;
    c.LogLevel = level;
    c.ServiceName = "SCRIPTING-PLUGIN";
    c.RelativeCallDepth = relativeCallDepth;
    auto [log, err] = Create(c);
    EXPECT_EQ(err, nullptr) << ErrorText(err);
    mem = std::make_shared<memWriter>();
    log->SetWriter(mem);
    return log;
  }

  // Each written line after its caller field: "<level> <message>\n".
  std::vector<std::string> levelAndMessage() const {
    // Keeps the text after the first ": " that follows the file name, e.g. "...logger_test.cpp:N:
    // INFO   x\n" gives "INFO   x\n".
    std::vector<std::string> out;
    for (const std::string& chunk : mem->chunks()) {
      const size_t caller = chunk.find("logger_test.cpp:");
      // When the file name is missing, end is npos as well, and the chunk is tagged as malformed.
      const size_t end = caller == std::string::npos ? caller : chunk.find(": ", caller);
      out.push_back(end == std::string::npos ? "<malformed> " + chunk : chunk.substr(end + 2));
    }
    return out;
  }

  std::shared_ptr<memWriter> mem;
  const std::string host = hostName();
};

// After the timestamp a text line holds the host, the service, the transaction ID and the
// file:line of the call. Then come the level padded to six characters and the formatted message,
// with a line feed added.
TEST_F(LevelOps, InfoLineLayout) {
  auto log = make(kINFO);
  const int line = __LINE__ + 1;  // the line of the call below
  log->Info("req-42", "Handler: %s", "request received");
  const auto chunks = mem->chunks();
  ASSERT_EQ(chunks.size(), 1u);
  const auto split = splitTime(chunks[0]);
  ASSERT_TRUE(split.ok) << chunks[0];
  EXPECT_EQ(split.rest, host + " SCRIPTING-PLUGIN req-42 logger/logger_test.cpp:" + std::to_string(line) +
                            ": INFO   Handler: request received\n");
}

// The code is also formatted with the first argument, e.g. E%d with 7 gives E7. A message that
// already ends in a line feed gets no second one, an empty message still ends its line, and %%
// gives one percent sign.
TEST_F(LevelOps, ErrorCodeAndMessageEnds) {
  auto log = make(kTRACE);
  log->Error("t1", "E1", "x=%d", 5);
  log->Fatal("t1", "ErrorwriteFile", "failed: %s", "disk full");
  log->Error("t1", "E%d", "code with a verb", 7);
  log->Info("t1", "done\n");
  log->Warn("t1", "");
  log->Debug("t1", "%d%%", 50);
  EXPECT_EQ(levelAndMessage(), (std::vector<std::string>{
                                   "ERROR  E1 x=5\n",
                                   "FATAL  ErrorwriteFile failed: disk full\n",
                                   "ERROR  E7 code with a verb\n",
                                   "INFO   done\n",
                                   "WARN   \n",
                                   "DEBUG  50%\n",
                               }));
}

// Calls every plain member once, least important first.
void allPlain(Log& log) {
  log.Trace("t", "trace");
  log.Debug("t", "debug");
  log.Info("t", "info");
  log.Warn("t", "warn");
  log.Error("t", "E", "error");
  log.Fatal("t", "F", "fatal");
}

// A call is written when the filter is at least as verbose as its level, e.g. WARN keeps WARN,
// ERROR and FATAL; OFF writes nothing, and an unset level acts as INFO.
TEST_F(LevelOps, LevelGate) {
  struct Row {
    const char* name;
    logger::LogLevel level;
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"OFF", kOFF, {}},
      {"FATAL", kFATAL, {"FATAL  F fatal\n"}},
      {"ERROR", kERROR, {"ERROR  E error\n", "FATAL  F fatal\n"}},
      {"WARN", kWARN, {"WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n"}},
      {"INFO", kINFO, {"INFO   info\n", "WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n"}},
      {"unset", logger::LogLevel{}, {"INFO   info\n", "WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n"}},
      {"DEBUG", kDEBUG, {"DEBUG  debug\n", "INFO   info\n", "WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n"}},
      {"TRACE",
       kTRACE,
       {"TRACE  trace\n", "DEBUG  debug\n", "INFO   info\n", "WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n"}},
  };
  for (const Row& r : rows) {
    auto log = make(r.level);
    allPlain(*log);
    EXPECT_EQ(levelAndMessage(), r.want) << r.name;
  }
}

// The context and explicit-depth members obey the same WARN filter as the plain members, in call
// order.
TEST_F(LevelOps, LevelGateOfContextAndDepthMembers) {
  auto log = make(kWARN);
  contextutil::Context ctx;
  log->TraceC(&ctx, "trace");
  log->DebugC(&ctx, "debug");
  log->InfoC(&ctx, "info");
  log->WarnC(&ctx, "warn");
  log->ErrorC(&ctx, "E", "error");
  log->FatalC(&ctx, "F", "fatal");
  log->TraceWithLevel("t", 1, "trace");
  log->DebugWithLevel("t", 1, "debug");
  log->InfoWithLevel("t", 1, "info");
  log->WarnWithLevel("t", 1, "warn");
  log->ErrorWithLevel("t", 1, "E", "error");
  log->FatalWithLevel("t", 1, "F", "fatal");
  EXPECT_EQ(levelAndMessage(), (std::vector<std::string>{"WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n",
                                                         "WARN   warn\n", "ERROR  E error\n", "FATAL  F fatal\n"}));
}

// Counts how often it is formatted.
struct counted {
  std::atomic<int>* formats;
};
// Counts each time the logger formats a counted value through %v.
void formatValue(std::string& out, const counted& c, bool) {
  ++*c.formats;
  out += "counted";
}

// Under OFF even Fatal skips formatting, so the arguments of a dropped call are never formatted.
TEST_F(LevelOps, SuppressedCallFormatsNothing) {
  std::atomic<int> formats{0};
  auto off = make(kOFF);
  off->Fatal("t", "F", "%v", counted{&formats});
  off->Info("t", "%v", counted{&formats});
  EXPECT_EQ(formats.load(), 0);
  auto info = make(kINFO);
  info->Info("t", "%v", counted{&formats});
  EXPECT_EQ(formats.load(), 1);
  EXPECT_EQ(levelAndMessage(), (std::vector<std::string>{"INFO   counted\n"}));
}

// The context members leave the transaction ID slot empty even when the context holds one, which
// gives two spaces after the service name.
TEST_F(LevelOps, ContextMembersWriteNoTransactionID) {
  auto log = make(kINFO);
  contextutil::Context ctx;
  contextutil::contextData data;
  data.TransactionID = "T1";
  ctx.SetValue(contextutil::kCorrelationIDKey, data);
  const int line = __LINE__ + 1;  // the line of the call below
  log->InfoC(&ctx, "hello %s", "there");
  log->ErrorC(nullptr, "E2", "failed");
  const auto chunks = mem->chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(splitTime(chunks[0]).rest,
            host + " SCRIPTING-PLUGIN  logger/logger_test.cpp:" + std::to_string(line) + ": INFO   hello there\n");
  EXPECT_EQ(splitTime(chunks[1]).rest,
            host + " SCRIPTING-PLUGIN  logger/logger_test.cpp:" + std::to_string(line + 1) + ": ERROR  E2 failed\n");
}

// With RelativeCallDepth 2, and one more level of depth on the first call, both lines still name
// the test's own call lines.
TEST_F(LevelOps, DepthKeepsTheCallSitePosition) {
  auto log = make(kINFO, 2);
  const int line = __LINE__ + 1;  // the line of the call below
  log->InfoWithLevel("t", 1, "one");
  log->Info("t", "two");
  const auto chunks = mem->chunks();
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_NE(chunks[0].find(" logger/logger_test.cpp:" + std::to_string(line) + ": INFO   one\n"), std::string::npos)
      << chunks[0];
  EXPECT_NE(chunks[1].find(" logger/logger_test.cpp:" + std::to_string(line + 1) + ": INFO   two\n"), std::string::npos)
      << chunks[1];
}

// With the filter at OFF, LogEvent still writes exactly one line: the header with the caller and
// INFO, followed by the event.
TEST_F(LevelOps, LogEventHasNoLevelGate) {
  auto log = make(kOFF);
  Event event;
  event.LogLevel = "INFO";
  event.Message = "event happened";
  const int line = __LINE__ + 1;  // the line of the call below
  log->LogEvent(nullptr, event);
  const auto chunks = mem->chunks();
  ASSERT_EQ(chunks.size(), 1u);
  const auto split = splitTime(chunks[0]);
  ASSERT_TRUE(split.ok) << chunks[0];
  const std::string header = host + " SCRIPTING-PLUGIN  logger/logger_test.cpp:" + std::to_string(line) + ": INFO ";
  EXPECT_EQ(split.rest.substr(0, header.size()), header);
  EXPECT_EQ(split.rest.back(), '\n');
  // The final line feed is the only one, so the event body stays on a single line.
  EXPECT_EQ(split.rest.find('\n'), split.rest.size() - 1);
}

// Eight threads write 250 lines each. Every chunk must match the whole-line pattern and every
// thread and index pair must appear exactly once, so no line is split, merged or lost.
TEST_F(LevelOps, LinesFromManyThreadsStayWhole) {
  auto log = make(kINFO);
  constexpr int kThreads = 8;
  constexpr int kLines = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&log, t] {
      const std::string txid = "t" + std::to_string(t);
      for (int i = 0; i < kLines; ++i) log->Info(txid, "line %d of a longer message %s", i, std::string(100, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  const std::regex shape(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} \S+ SCRIPTING-PLUGIN t(\d) )"
                         R"(logger/logger_test\.cpp:\d+: INFO   line (\d+) of a longer message x{100}\n)");
  std::set<std::pair<int, int>> seen;
  const auto chunks = mem->chunks();
  ASSERT_EQ(chunks.size(), size_t{kThreads * kLines});
  for (const std::string& chunk : chunks) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(chunk, m, shape)) << chunk;
    seen.emplace(std::stoi(m[1]), std::stoi(m[2]));
  }
  EXPECT_EQ(seen.size(), size_t{kThreads * kLines});
}

// An unset level reports INFO, and Sync on a fresh logger returns no error.
TEST_F(LevelOps, LogLevelAndSync) {
  EXPECT_EQ(make(logger::LogLevel{})->LogLevel(), kINFO);
  EXPECT_EQ(make(kWARN)->LogLevel(), kWARN);
  EXPECT_EQ(make(kOFF)->LogLevel(), kOFF);
  EXPECT_EQ(make(kINFO)->Sync(), nullptr);
}

// Neither SetWriter nor Update closes either memory writer. GetWriter returns a writer whose Write
// passes raw bytes to the current writer and whose Close leaves it open, and after Update new
// lines no longer reach it.
TEST_F(LevelOps, SetWriterNeverClosesTheGivenWriter) {
  auto log = make(kINFO);
  auto first = mem;
  auto second = std::make_shared<memWriter>();
  log->SetWriter(second);
  log->Info("t", "to second");
  EXPECT_EQ(first->closes(), 0);
  EXPECT_TRUE(first->chunks().empty());
  ASSERT_EQ(second->chunks().size(), 1u);

  auto current = log->GetWriter();
  auto [n, err] = current->Write("raw");
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(current->Close(), nullptr);
  EXPECT_EQ(second->closes(), 0);
  ASSERT_EQ(second->chunks().size(), 2u);
  EXPECT_EQ(second->chunks()[1], "raw");

  // Reconfiguring replaces the writer without closing the given one.
  Config c = log->GetConfig();
  // Update with the logger's own config returns the same logger and no error.
  auto [same, uerr] = Update(c);
  EXPECT_EQ(same, log);
  EXPECT_EQ(uerr, nullptr);
  log->Info("t", "after update");
  EXPECT_EQ(second->closes(), 0);
  EXPECT_EQ(second->chunks().size(), 2u);
}

// Points the copy it is applied to at another writer.
class redirect final : public Option {
 public:
  explicit redirect(std::shared_ptr<Writer> w) : w_(std::move(w)) {}
  // Changes the writer of the copy alone, as the original keeps writing to mem.
  void apply(Log& target) const override { target.SetWriter(w_); }

 private:
  std::shared_ptr<Writer> w_;
};

// With returns a distinct copy with the same name and level, while GetViaName still returns the
// original; options apply only to the copy.
TEST_F(LevelOps, WithMakesAnUnregisteredCopy) {
  auto log = make(kWARN);
  const std::string name = log->GetConfig().Name;

  auto copy = log->With({});
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, log);
  EXPECT_EQ(copy->GetConfig().Name, name);
  EXPECT_EQ(copy->LogLevel(), kWARN);
  EXPECT_EQ(GetViaName(name), log);
  copy->Warn("t", "from the copy");
  ASSERT_EQ(mem->chunks().size(), 1u) << "the copy shares the writer";

  auto other = std::make_shared<memWriter>();
  auto redirected = log->With({std::make_shared<redirect>(other)});
  redirected->Warn("t", "redirected");
  log->Warn("t", "original");
  ASSERT_EQ(other->chunks().size(), 1u);
  EXPECT_NE(other->chunks()[0].find("WARN   redirected\n"), std::string::npos);
  ASSERT_EQ(mem->chunks().size(), 2u);
  EXPECT_NE(mem->chunks()[1].find("WARN   original\n"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::logger

/*
 * Tests Recover, which runs a function, catches whatever it throws and turns it into an error
 * passed to a handler along with the transaction ID. The error text holds the routine name, the
 * thrown value and a stack trace. Each catch logs an INFO line on the ExecuteWith logger. With no
 * handler, or with a handler that throws in turn, Recover logs a FATAL line and still returns. The
 * fixture routes that logger into memory so the lines can be compared.
 */
#include "common/exec/with/recover.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/memwriter.h"

namespace quillmere::with {
namespace {

using logger::logtest::memWriter;

struct call {
  // The transaction ID the handler received.
  std::string transactionID;
  // ErrorText of the error the handler received.
  std::string text;
};

// Makes the "ExecuteWith" logger write everything into a memory writer for the life of
// the fixture, then puts back its own settings.
class RecoverTest : public ::testing::Test {
 protected:
  // Trace level, so every line Recover writes is captured.
  void SetUp() override { configure(logger::kTRACE); }
  // Turns the logger off again. configure also attaches a fresh memory writer, dropping the one
  // the test used.
  void TearDown() override { configure(logger::kOFF); }

  void configure(const logger::LogLevel& level) {
    logger::Config c;
    c.Name = "ExecuteWith";
    c.LogLevel = level;
    // SetWriter replaces the discard destination right after, so the memory writer gets the
    // output.
    c.Destination = logger::kDISCARD;
    auto [log, err] = logger::Update(c);
    ASSERT_EQ(err, nullptr);
    mem = std::make_shared<memWriter>();
    log->SetWriter(mem);
  }

  // The written lines from the level field on.
  std::vector<std::string> entries() const {
    std::vector<std::string> out;
    for (const std::string& chunk : mem->chunks()) {
      // Cuts each line after the first ": " that follows the recover.cpp position, so comparisons
      // start at the level field. A line without that position stays whole.
      const size_t at = chunk.find("recover.cpp:");
      const size_t end = at == std::string::npos ? at : chunk.find(": ", at);
      out.push_back(end == std::string::npos ? chunk : chunk.substr(end + 2));
    }
    return out;
  }

  std::shared_ptr<memWriter> mem;
};

TEST_F(RecoverTest, NormalReturnCallsNoHandler) {
  int handled = 0;
  bool ran = false;
  Recover(
      "worker", "tx", [&] { ran = true; }, [&](std::string_view, error) { ++handled; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(mem->chunks().empty());
}

TEST_F(RecoverTest, FailureReachesTheHandler) {
  struct Row {
    const char* name;
    std::function<void()> fn;
    const char* value;
  };
  // A standard exception gives its what() text, a thrown string or C string gives itself, and any
  // other type gives a fixed text.
  const Row rows[] = {
      {"standard exception", [] { throw std::runtime_error("boom"); }, "boom"},
      {"text value", [] { throw std::string("text value"); }, "text value"},
      {"C string", [] { throw "c text"; }, "c text"},
      {"anything else", [] { throw 42; }, "unknown failure"},
  };
  for (const Row& r : rows) {
    std::vector<call> calls;
    Recover("scriting-plugin-runCommand", "tx-1", r.fn, [&](std::string_view txid, error err) {
      calls.push_back({std::string(txid), ErrorText(err)});
    });
    ASSERT_EQ(calls.size(), 1u) << r.name;
    EXPECT_EQ(calls[0].transactionID, "tx-1") << r.name;
    // The text is the routine name, -Recovered:, the value, then the stack trace marker.
    const std::string prefix = std::string("scriting-plugin-runCommand-Recovered:") + r.value + " Stack Trace :: ";
    EXPECT_EQ(calls[0].text.substr(0, prefix.size()), prefix) << r.name;
    const std::string stack = calls[0].text.substr(prefix.size());
    // The trace must include Recover's own frame and at least one tab-indented file:line line.
    EXPECT_NE(stack.find("quillmere::with::Recover("), std::string::npos) << r.name << "\n" << stack;
    EXPECT_TRUE(std::regex_search(stack, std::regex("\n\t[^\n]*:[0-9]+\n"))) << r.name << "\n" << stack;
  }
  // One INFO line per row, four in all, logged even though each handler succeeded.
  EXPECT_EQ(entries(),
            (std::vector<std::string>(4, "INFO   scriting-plugin-runCommand Recovered and Handler called\n")));
}

TEST_F(RecoverTest, NoHandlerLogsAtFatal) {
  bool after = false;
  Recover(
      "worker", "tx-2", [] { throw std::runtime_error("lost"); }, nullptr);
  // Reaching this line shows that Recover returned even though it logged at FATAL.
  after = true;
  EXPECT_TRUE(after);
  const auto lines = entries();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "INFO   worker Recovered and Handler called\n");
  EXPECT_EQ(lines[1].rfind("FATAL  worker-Recovered-No-Handler worker-Recovered:lost Stack Trace :: ", 0), 0u)
      << lines[1];
  // The raw FATAL line carries the transaction ID between spaces.
  EXPECT_NE(mem->chunks()[1].find(" tx-2 "), std::string::npos);
}

TEST_F(RecoverTest, FailingHandlerIsStopped) {
  int handled = 0;
  Recover(
      "worker", "tx-3", [] { throw std::runtime_error("first"); },
      [&](std::string_view, error) {
        ++handled;
        throw std::logic_error("second");
      });
  // The handler runs once. Its own exception is caught and logged at FATAL, not passed to a
  // handler again.
  EXPECT_EQ(handled, 1);
  const auto lines = entries();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[1].rfind("FATAL  worker-handlerRecovered handleRecovered : Routine worker, error second, trace : ", 0), 0u)
      << lines[1];
}

// Returns 0 only when the ExecuteWith logger that Recover sets up on its own is off and discards
// its output.
int defaultExecuteWithLogger() {
  Recover(
      "worker", "tx", [] { throw 1; }, nullptr);
  const logger::Config c = logger::GetViaName("ExecuteWith")->GetConfig();
  return c.LogLevel == logger::kOFF && c.Destination == logger::kDISCARD ? 0 : 1;
}

TEST(RecoverLogger, ExecuteWithIsOffAndDiscards) {
  // The threadsafe style starts the child by running the test binary again, so no logger
  // configured earlier in this process carries over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process, so the logger is the one Recover registers on first use.
  EXPECT_EXIT(std::_Exit(defaultExecuteWithLogger()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillmere::with

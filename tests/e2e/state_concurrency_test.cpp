// Thirty-two plugin processes started at once that all decide on identical
// outputs through the one state file: no update is lost, the counters of one
// origin match the decisions the processes answered with, and every read of
// the file while they run finds a whole JSON array.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch.h"
#include "fixture.h"
#include "state_file.h"

namespace quillmere::e2e {
namespace {

constexpr int kProcesses = 32;

// Reads the state file whenever called and counts the reads that did not
// find an empty file or a JSON array.
class StateWatcher {
 public:
  explicit StateWatcher(const ScratchRoot& scratch) : scratch_(scratch) {}

  void operator()() {
    if (!scratch_.Exists(kStateRel)) return;
    std::string error;
    const auto state = ReadState(scratch_, &error);
    ++reads_;
    if (!state || !state->is_array()) {
      ++torn_;
      if (first_torn_.empty()) first_torn_ = error.empty() ? "not an array" : error;
    }
  }

  int reads() const { return reads_; }
  int torn() const { return torn_; }
  const std::string& first_torn() const { return first_torn_; }

 private:
  const ScratchRoot& scratch_;
  int reads_ = 0;
  int torn_ = 0;
  std::string first_torn_;
};

class StateConcurrencyTest : public PluginTest {
 protected:
  std::vector<Exchange> RunAll(const std::vector<std::string>& inputs, StateWatcher& watcher) {
    scratch_.WriteFile(std::string("agent/") + kConfigName, config_.dump());
    BatchOptions options;
    options.while_running = [&watcher] { watcher(); };
    const auto exchanges = RunTogether(scratch_, inputs, options);
    long longest = 0;
    for (const auto& x : exchanges) longest = std::max<long>(longest, x.run.elapsed.count());
    std::cout << "[ measure  ] " << inputs.size() << " plugins at once: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(exchanges.at(0).ended -
                                                                       exchanges.at(0).started)
                     .count()
              << " ms in all, longest " << longest << " ms; " << watcher.reads()
              << " reads of the state file meanwhile\n";
    return exchanges;
  }
};

TEST_F(StateConcurrencyTest, EachOriginKeepsItsOwnRecord) {
  std::vector<std::string> inputs;
  std::set<std::string> origins;
  for (int i = 0; i < kProcesses; ++i) {
    const std::string origin = "origin-" + std::to_string(100 + i);
    origins.insert(origin);
    inputs.push_back(SuppressingTask(origin, "echo x", 1, 1).Build());
  }
  StateWatcher watcher(scratch_);
  const auto exchanges = RunAll(inputs, watcher);
  for (int i = 0; i < kProcesses; ++i) {
    const Exchange& x = exchanges[static_cast<size_t>(i)];
    ASSERT_TRUE(x.Answered()) << "process " << i;
    EXPECT_EQ(x.Result().value("stdout", "?"), "x\n") << "process " << i << ": a first output is sent";
  }
  EXPECT_EQ(watcher.torn(), 0) << watcher.first_torn();

  std::string error;
  const auto state = ReadState(scratch_, &error);
  ASSERT_TRUE(state.has_value()) << error;
  ASSERT_TRUE(state->is_array());
  ASSERT_EQ(state->size(), static_cast<size_t>(kProcesses)) << state->dump(2);
  std::set<std::string> seen;
  for (const Json& record : *state) {
    ASSERT_TRUE(record.is_object()) << record.dump();
    EXPECT_EQ(Keys(record), (std::vector<std::string>{"OriginID", "HashOfOutput", "ActualSendIdenticalCounter",
                                                      "ActualSuppressIdenticalCounter"}));
    seen.insert(record.value("OriginID", "?"));
    EXPECT_EQ(record.value("HashOfOutput", "?"), kMd5X);
    EXPECT_EQ(record.value("ActualSendIdenticalCounter", -99), 0);
    EXPECT_EQ(record.value("ActualSuppressIdenticalCounter", -99), 1);
  }
  EXPECT_EQ(seen, origins);
  EXPECT_EQ(scratch_.List("tmp/scripting"), (std::vector<std::string>{kStateName, kLockName}));
}

// N = 10 and M = 100: of 32 identical outputs the first ten decisions send and the
// other 22 suppress, whatever order the processes take the lock in.
TEST_F(StateConcurrencyTest, OneOriginCountsEveryDecisionOnce) {
  const std::vector<std::string> inputs(kProcesses, SuppressingTask("origin-1", "echo x", 10, 100).Build());
  StateWatcher watcher(scratch_);
  const auto exchanges = RunAll(inputs, watcher);
  int sent = 0;
  int suppressed = 0;
  for (int i = 0; i < kProcesses; ++i) {
    const Exchange& x = exchanges[static_cast<size_t>(i)];
    ASSERT_TRUE(x.Answered()) << "process " << i;
    const std::string out = x.Result().value("stdout", "?");
    if (out == "x\n") {
      ++sent;
    } else if (out.empty()) {
      ++suppressed;
    } else {
      ADD_FAILURE() << "process " << i << ": " << x.run.Describe();
    }
  }
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(suppressed, 22);
  EXPECT_EQ(watcher.torn(), 0) << watcher.first_torn();

  EXPECT_EQ(scratch_.ReadFile(kStateRel),
            "[\n"
            "  {\n"
            "    \"OriginID\": \"origin-1\",\n"
            "    \"HashOfOutput\": \"401b30e3b8b5d629635a5c613cdb7919\",\n"
            "    \"ActualSendIdenticalCounter\": 0,\n"
            "    \"ActualSuppressIdenticalCounter\": 78\n"
            "  }\n"
            "]");
}

}  // namespace
}  // namespace quillmere::e2e

// The identical-output state file as found on disk through the binary: files
// written by others that decode, corrupt files that are moved aside, and the
// failures that turn into an error answer.
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch.h"
#include "fixture.h"
#include "state_file.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

constexpr char kCorruptPrefix[] = "scripts_execution_details.json.corrupt-";

class StateFileTest : public PluginTest {
 protected:
  // The base folders as the plugin makes them, so that a state file can be
  // placed before the first run.
  void MakeBaseFolders() {
    scratch_.MakeDir("tmp", 0700);
    scratch_.MakeDir("tmp/scripting", 0700);
  }
};

// Existing files that decode: keys in any letter case, unknown keys dropped,
// other origins kept in their order, an empty file as the empty list.
struct ReadableCase {
  const char* name;
  const char* before;
  bool sent;  // "echo same" for origin-1 with N = 1, M = 2
  const char* after;
};

class ReadableStateTest : public StateFileTest, public ::testing::WithParamInterface<ReadableCase> {};

TEST_P(ReadableStateTest, IsUpdatedInPlaceOfItsRecord) {
  const ReadableCase& c = GetParam();
  MakeBaseFolders();
  scratch_.WriteFile(kStateRel, c.before);
  const Exchange x = Send(SuppressingTask("origin-1", "echo same", 1, 2).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"), c.sent ? "same\n" : "");
  EXPECT_EQ(scratch_.ReadFile(kStateRel), c.after);
  EXPECT_TRUE(FindEntries(x.Log(), "ErrorStateFileCorrupt").empty()) << x.run.Describe();
  EXPECT_EQ(scratch_.List("tmp/scripting"), (std::vector<std::string>{kStateName, kLockName}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadableStateTest,
    ::testing::Values(
        ReadableCase{"EmptyFile", "", true,
                     "[\n"
                     "  {\n"
                     "    \"OriginID\": \"origin-1\",\n"
                     "    \"HashOfOutput\": \"847676261680bff61c72961c8198abc0\",\n"
                     "    \"ActualSendIdenticalCounter\": 0,\n"
                     "    \"ActualSuppressIdenticalCounter\": 2\n"
                     "  }\n"
                     "]"},
        ReadableCase{"KeysInOtherLetterCaseAndUnknownKeys",
                     R"([{"originid":"origin-1","HASHOFOUTPUT":"847676261680bff61c72961c8198abc0",)"
                     R"("actualSendIdenticalCounter":0,"ActualSuppressIdenticalCOUNTER":2,"Note":"x"}])",
                     false,
                     "[\n"
                     "  {\n"
                     "    \"OriginID\": \"origin-1\",\n"
                     "    \"HashOfOutput\": \"847676261680bff61c72961c8198abc0\",\n"
                     "    \"ActualSendIdenticalCounter\": 0,\n"
                     "    \"ActualSuppressIdenticalCounter\": 1\n"
                     "  }\n"
                     "]"},
        ReadableCase{"OtherOriginsKeptInOrder",
                     R"([{"OriginID":"first","HashOfOutput":"00000000000000000000000000000001",)"
                     R"("ActualSendIdenticalCounter":3,"ActualSuppressIdenticalCounter":4},)"
                     R"({"OriginID":"origin-1","HashOfOutput":"ba7790b1708b71cb2b61b1a30d824712",)"
                     R"("ActualSendIdenticalCounter":5,"ActualSuppressIdenticalCounter":5},)"
                     R"({"OriginID":"last","HashOfOutput":"00000000000000000000000000000002",)"
                     R"("ActualSendIdenticalCounter":-1,"ActualSuppressIdenticalCounter":0}])",
                     true,
                     "[\n"
                     "  {\n"
                     "    \"OriginID\": \"first\",\n"
                     "    \"HashOfOutput\": \"00000000000000000000000000000001\",\n"
                     "    \"ActualSendIdenticalCounter\": 3,\n"
                     "    \"ActualSuppressIdenticalCounter\": 4\n"
                     "  },\n"
                     "  {\n"
                     "    \"OriginID\": \"origin-1\",\n"
                     "    \"HashOfOutput\": \"847676261680bff61c72961c8198abc0\",\n"
                     "    \"ActualSendIdenticalCounter\": 0,\n"
                     "    \"ActualSuppressIdenticalCounter\": 2\n"
                     "  },\n"
                     "  {\n"
                     "    \"OriginID\": \"last\",\n"
                     "    \"HashOfOutput\": \"00000000000000000000000000000002\",\n"
                     "    \"ActualSendIdenticalCounter\": -1,\n"
                     "    \"ActualSuppressIdenticalCounter\": 0\n"
                     "  }\n"
                     "]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A state file that cannot be decoded is logged at Error, kept aside under a
// new name with its bytes, replaced by a fresh list, and the result is sent.
struct CorruptCase {
  const char* name;
  std::string bytes;
};

class CorruptStateTest : public StateFileTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptStateTest, IsMovedAsideAndTheResultSent) {
  const CorruptCase& c = GetParam();
  MakeBaseFolders();
  scratch_.WriteFile(kStateRel, c.bytes);
  const Exchange x = Send(SuppressingTask("origin-1", "echo same", 1, 2).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().status, 200);
  EXPECT_EQ(x.Result().value("stdout", "?"), "same\n");

  const auto entries = FindEntries(x.Log(), "ErrorStateFileCorrupt ");
  ASSERT_EQ(entries.size(), 1u) << x.run.Describe();
  EXPECT_EQ(entries[0].level, "ERROR ");
  EXPECT_EQ(entries[0].transaction_id, "req-1");
  EXPECT_EQ(entries[0].message.rfind("ErrorStateFileCorrupt ", 0), 0u) << entries[0].message;
  EXPECT_NE(entries[0].message.find("../tmp/scripting/scripts_execution_details.json"), std::string::npos)
      << entries[0].message;

  std::vector<std::string> aside;
  for (const auto& name : scratch_.List("tmp/scripting")) {
    if (name.rfind(kCorruptPrefix, 0) == 0) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  static const std::regex kAsideName(R"(scripts_execution_details\.json\.corrupt-\d{8}T\d{6}(\.\d+)?Z(-\d+)?)");
  EXPECT_TRUE(std::regex_match(aside[0], kAsideName)) << aside[0];
  EXPECT_NE(entries[0].message.find(aside[0]), std::string::npos) << "the log names the kept file";
  EXPECT_EQ(scratch_.ReadFile("tmp/scripting/" + aside[0]), c.bytes);
  EXPECT_EQ(scratch_.ReadFile(kStateRel),
            "[\n"
            "  {\n"
            "    \"OriginID\": \"origin-1\",\n"
            "    \"HashOfOutput\": \"847676261680bff61c72961c8198abc0\",\n"
            "    \"ActualSendIdenticalCounter\": 0,\n"
            "    \"ActualSuppressIdenticalCounter\": 2\n"
            "  }\n"
            "]");
  EXPECT_EQ(scratch_.List("tmp/scripting"), (std::vector<std::string>{kStateName, aside[0], kLockName}));

  // The next run reads the fresh file: the same output is now suppressed.
  const Exchange next = Send(SuppressingTask("origin-1", "echo same", 1, 2).Build());
  ASSERT_TRUE(next.Answered());
  EXPECT_EQ(next.Result().value("stdout", "?"), "");
  EXPECT_TRUE(FindEntries(next.Log(), "ErrorStateFileCorrupt").empty()) << next.run.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptStateTest,
    ::testing::Values(
        CorruptCase{"CutShort", "[\n  {\n    \"OriginID\": \"origin-1\",\n    \"HashOf"},
        CorruptCase{"NotAnArray", R"({"OriginID":"origin-1"})"},
        CorruptCase{"ElementNotAnObject", R"([{"OriginID":"x"},7])"},
        CorruptCase{"CounterAsText",
                    R"([{"OriginID":"origin-1","HashOfOutput":"847676261680bff61c72961c8198abc0",)"
                    R"("ActualSendIdenticalCounter":"0","ActualSuppressIdenticalCounter":2}])"},
        CorruptCase{"CounterBeyond32Bits", R"([{"OriginID":"origin-1","ActualSendIdenticalCounter":2147483648}])"},
        CorruptCase{"TrailingBytes", "[]x"},
        CorruptCase{"BinaryBytes", std::string("\0\xff\x01garbage", 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// Failures of the state file itself: an error answer with the system's text,
// and no result.
TEST_F(StateFileTest, StatePathThatIsAFolderIsAnErrorAnswer) {
  MakeBaseFolders();
  scratch_.MakeDir(kStateRel);
  const Exchange x = Send(SuppressingTask("origin-1", "echo same", 1, 2).Build());
  ASSERT_TRUE(x.Answered());
  const std::string text = "read ../tmp/scripting/scripts_execution_details.json: Is a directory";
  EXPECT_EQ(x.run.out, ErrorHead(500, text) + text);
  EXPECT_TRUE(FindEntries(x.Log(), "ErrorStateFileCorrupt").empty()) << x.run.Describe();
  EXPECT_EQ(scratch_.List(kStateRel), std::vector<std::string>{}) << "the folder is left as it was";
  EXPECT_EQ(scratch_.List("tmp/scripting"), (std::vector<std::string>{kStateName, kLockName}));
}

// As root the plugin could write any file, so it runs as the unprivileged uid and
// gid 65534, owning the scratch root; otherwise it runs as the test's own user.
// Either way the state file belongs to the plugin's user and lacks the write bit.
TEST_F(StateFileTest, UnwritableStateFileIsAnErrorAnswerAndStaysUnchanged) {
  BatchOptions as;
  if (::geteuid() == 0) {
    as.identity = Identity{65534, 65534};
    ASSERT_EQ(::chown(scratch_.root().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(scratch_.agent().c_str(), 65534, 65534), 0);
  }
  scratch_.WriteFile(std::string("agent/") + kConfigName, config_.dump());
  const std::string request = SuppressingTask("origin-1", "echo same", 1, 2).Build();

  const auto first = RunTogether(scratch_, {request}, as);
  ASSERT_TRUE(first[0].Answered());
  ASSERT_EQ(first[0].Result().value("stdout", "?"), "same\n");
  struct stat st {};
  ASSERT_EQ(::stat(scratch_.Path(kStateRel).c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, as.identity ? as.identity->uid : ::geteuid()) << "made by the plugin's user";
  const std::string before = scratch_.ReadFile(kStateRel);
  ASSERT_EQ(::chmod(scratch_.Path(kStateRel).c_str(), 0444), 0);

  const auto second = RunTogether(scratch_, {request}, as);
  ASSERT_TRUE(second[0].Answered());
  const std::string text = "open ../tmp/scripting/scripts_execution_details.json: Permission denied";
  EXPECT_EQ(second[0].run.out, ErrorHead(500, text) + text);
  EXPECT_EQ(scratch_.ReadFile(kStateRel), before);
  EXPECT_EQ(scratch_.Mode(kStateRel), 0444);
  EXPECT_EQ(scratch_.List("tmp/scripting"), (std::vector<std::string>{kStateName, kLockName}))
      << "no temporary file or task folder is left";
}

}  // namespace
}  // namespace quillmere::e2e

// Identical-output suppression through the binary: the send and suppress
// cycles over separate plugin processes of one scratch root, the state file's
// exact bytes, what a suppressed result keeps, and the tasks that never touch
// the state file.
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"
#include "state_file.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

// The state file after one run of "echo same" for origin-1 with N = 1, M = 2.
constexpr char kFirstRunState[] =
    "[\n"
    "  {\n"
    "    \"OriginID\": \"origin-1\",\n"
    "    \"HashOfOutput\": \"847676261680bff61c72961c8198abc0\",\n"
    "    \"ActualSendIdenticalCounter\": 0,\n"
    "    \"ActualSuppressIdenticalCounter\": 2\n"
    "  }\n"
    "]";

// The file-creation mask of this process, which the plugin inherits.
mode_t CurrentUmask() {
  // Reads the "Umask:" line of /proc/self/status: substr(6) leaves the tab and the octal digits,
  // stoul skips the tab and parses base 8, so "Umask:\t0027" gives 027. If no such line is found,
  // 022 is assumed.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// Returns 0 when stat fails, so a missing file compares unequal to any real inode taken earlier.
ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One run of a cycle: what the script prints, whether the output is sent, and
// the record of the origin in the state file afterwards.
struct Step {
  const char* origin;
  const char* body;
  // Only checked when `sent` is true; a suppressed run must give the empty text whatever this
  // holds.
  const char* out;  // standard output when sent
  bool sent;
  // Expected HashOfOutput of the record after this run, one of the kMd5 digests.
  const char* hash;
  // The record's ActualSendIdenticalCounter after the run: sends still left before suppression
  // starts.
  int send_left;
  // The record's ActualSuppressIdenticalCounter after the run: suppressed runs still left before
  // the next send.
  int suppress_left;
};

struct CycleCase {
  const char* name;
  // N and M, used for every step of the case, so the counters left in the state file are what
  // carries the cycle from one run to the next.
  int send;
  int suppress;
  std::vector<Step> steps;
};

class CycleTest : public PluginTest, public ::testing::WithParamInterface<CycleCase> {};

// Every step is a separate Send, so the only link between runs is the state file in the shared
// scratch root. The steps run in order and an ASSERT stops the rest, because a wrong record would
// make every later expectation meaningless.
TEST_P(CycleTest, RunsAreSentAndSuppressedInTurn) {
  const CycleCase& c = GetParam();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("run " + std::to_string(i + 1) + " (" + s.origin + ": " + s.body + ")");
    const Exchange x = Send(SuppressingTask(s.origin, s.body, c.send, c.suppress).Build());
    ASSERT_TRUE(x.Answered());
    ASSERT_EQ(x.response().status, 200);
    const Json result = x.Result();
    // The "?" default makes a missing "stdout" key fail instead of passing as the empty text a
    // suppressed run gives.
    EXPECT_EQ(result.value("stdout", "?"), s.sent ? s.out : "") << (s.sent ? "expected sent" : "expected suppressed");
    // Text output is never converted, so "result" stays empty whether the run was sent or
    // suppressed.
    EXPECT_EQ(result.value("result", "?"), "");
    std::string error;
    const auto state = ReadState(scratch_, &error);
    ASSERT_TRUE(state.has_value()) << error;
    const Json* record = FindRecord(*state, s.origin);
    ASSERT_NE(record, nullptr) << state->dump();
    EXPECT_EQ(record->value("HashOfOutput", "?"), s.hash);
    // -99 is the default so that a missing counter cannot pass for a stored value; stored values
    // can be negative, as the -1 in the state file tests shows.
    EXPECT_EQ(record->value("ActualSendIdenticalCounter", -99), s.send_left);
    EXPECT_EQ(record->value("ActualSuppressIdenticalCounter", -99), s.suppress_left);
  }
  // Nothing but the state file and its lock file stays: no temporary file, no task folder.
  EXPECT_EQ(scratch_.List("tmp/scripting"), (std::vector<std::string>{kStateName, kLockName}));
}

// kSameE1 and kSameE2 print the same standard output and differ only on standard error; kOther
// differs on standard output.
constexpr char kSame[] = "echo same";
constexpr char kSameE1[] = "echo same; echo e1 >&2";
constexpr char kSameE2[] = "echo same; echo e2 >&2";
constexpr char kOther[] = "echo other";

// Traces with N = 1, M = 2: the first run is sent and leaves 0, 2; each identical run then
// suppresses and lowers M to 1 and then 0; with both at 0 the next identical run is sent again and
// the record returns to 0, 2. With N = 3, M = 1 a send leaves N - 1, so the sends show 2, 1 then
// 1, 1 then 0, 1. A new digest, from either stream, restarts the cycle at once, and each origin
// keeps its own record.
INSTANTIATE_TEST_SUITE_P(
    Sequences, CycleTest,
    ::testing::Values(
        CycleCase{"OneSendTwoSuppressions", 1, 2,
                  {{"origin-1", kSame, "same\n", true, kMd5Same, 0, 2},
                   {"origin-1", kSame, "same\n", false, kMd5Same, 0, 1},
                   {"origin-1", kSame, "same\n", false, kMd5Same, 0, 0},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 0, 2},
                   {"origin-1", kSame, "same\n", false, kMd5Same, 0, 1},
                   {"origin-1", kSame, "same\n", false, kMd5Same, 0, 0},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 0, 2}}},
        CycleCase{"ThreeSendsOneSuppression", 3, 1,
                  {{"origin-1", kSame, "same\n", true, kMd5Same, 2, 1},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 1, 1},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 0, 1},
                   {"origin-1", kSame, "same\n", false, kMd5Same, 0, 0},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 2, 1}}},
        CycleCase{"ChangedStderrAloneStartsANewCycle", 1, 2,
                  {{"origin-1", kSameE1, "same\n", true, kMd5SameE1, 0, 2},
                   {"origin-1", kSameE1, "same\n", false, kMd5SameE1, 0, 1},
                   {"origin-1", kSameE2, "same\n", true, kMd5SameE2, 0, 2},
                   {"origin-1", kSameE2, "same\n", false, kMd5SameE2, 0, 1},
                   {"origin-1", kSameE1, "same\n", true, kMd5SameE1, 0, 2}}},
        CycleCase{"ChangedStdoutStartsANewCycle", 2, 1,
                  {{"origin-1", kSame, "same\n", true, kMd5Same, 1, 1},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 0, 1},
                   {"origin-1", kOther, "other\n", true, kMd5Other, 1, 1},
                   {"origin-1", kOther, "other\n", true, kMd5Other, 0, 1},
                   {"origin-1", kOther, "other\n", false, kMd5Other, 0, 0},
                   {"origin-1", kSame, "same\n", true, kMd5Same, 1, 1}}},
        CycleCase{"OriginsCountedApart", 1, 1,
                  {{"origin-a", kSame, "same\n", true, kMd5Same, 0, 1},
                   {"origin-b", kSame, "same\n", true, kMd5Same, 0, 1},
                   {"origin-a", kSame, "same\n", false, kMd5Same, 0, 0},
                   {"origin-b", kSame, "same\n", false, kMd5Same, 0, 0},
                   {"origin-a", kSame, "same\n", true, kMd5Same, 0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

class SuppressionTest : public PluginTest {};

// The expected text uses two-space indentation and has no line feed at the end, so any change in
// the writer's formatting fails this test.
TEST_F(SuppressionTest, StateFileAfterTheFirstRunHoldsExactlyTheseBytes) {
  const Exchange x = Send(SuppressingTask("origin-1", kSame, 1, 2).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"), "same\n");
  EXPECT_EQ(scratch_.ReadFile(kStateRel), kFirstRunState);
  // The file is made with 0666 less the inherited mask: with umask 022 that is 0644, with 027 it
  // is 0640.
  EXPECT_EQ(scratch_.Mode(kStateRel), static_cast<int>(0666 & ~CurrentUmask()));
}

TEST_F(SuppressionTest, DigestIsTakenOverStdoutFollowedByStderr) {
  // printf adds no line feed, so the digest covers "out" followed by "err" with nothing in
  // between, which shows the order of the two streams and that no separator is added.
  const Exchange x = Send(SuppressingTask("origin-1", "printf out; printf err >&2", 1, 1).Build());
  ASSERT_TRUE(x.Answered());
  std::string error;
  const auto state = ReadState(scratch_, &error);
  ASSERT_TRUE(state.has_value()) << error;
  ASSERT_EQ(state->size(), 1u) << state->dump();
  EXPECT_EQ((*state)[0].value("HashOfOutput", "?"), kMd5OutErr);
}

// The version warning placed in front of "stdout" is not part of the digest: the
// same script with a warning is an identical output.
TEST_F(SuppressionTest, VersionWarningIsNotPartOfTheDigest) {
  // With N = 1, M = 1 this run is sent and leaves 0, 1, so the very next identical run is the one
  // suppressed.
  const Exchange first = Send(SuppressingTask("origin-1", kSame, 1, 1).Build());
  ASSERT_TRUE(first.Answered());
  EXPECT_EQ(first.Result().value("stdout", "?"), "same\n");
  // executorVersion 4 makes the plugin put a version warning in front of "stdout"; the digest must
  // still equal the first run's for this run to be suppressed.
  const Exchange warned = Send(SuppressingTask("origin-1", kSame, 1, 1).Script("executorVersion", 4).Build());
  ASSERT_TRUE(warned.Answered());
  EXPECT_EQ(warned.Result().value("stdout", "?"), "") << "suppressed";
  // A suppressed run keeps its status: standard error is empty here, so it stays Success.
  EXPECT_EQ(warned.Result().value("status", "?"), "Success");
  std::string error;
  const auto state = ReadState(scratch_, &error);
  ASSERT_TRUE(state.has_value()) << error;
  ASSERT_EQ(state->size(), 1u) << state->dump();
  EXPECT_EQ((*state)[0].value("HashOfOutput", "?"), kMd5Same);

  // With the cycle over, the warned run is sent, warning first.
  const Exchange again = Send(SuppressingTask("origin-1", kSame, 1, 1).Script("executorVersion", 4).Build());
  ASSERT_TRUE(again.Answered());
  const std::string out = again.Result().value("stdout", "?");
  // The installed version is only matched as digits and dots, since it depends on the machine's
  // bash.
  EXPECT_TRUE(std::regex_match(out, std::regex("WARNING: this script was tested on bash 4\\.x\\. The installed "
                                               "version is [0-9.]+\nsame\n")))
      << out;
}

// A suppressed result keeps everything but "stdout" and "result", which are both
// the empty text, also when the output was converted the first time.
struct SuppressedCase {
  const char* name;
  const char* format;
  const char* body;
  // Compared after JSON decoding of the answer, hence "\n" is a real line feed here.
  const char* first_stdout;  // the first run's "stdout", decoded
  // Matched as raw JSON text in the body: "" for text output, but for converted output the result
  // is a JSON array, not a quoted string.
  const char* first_result;  // the first run's "result", as written
  const char* hash;          // MD5 of the raw standard output, then standard error
};

class SuppressedResultTest : public PluginTest, public ::testing::WithParamInterface<SuppressedCase> {};

TEST_P(SuppressedResultTest, KeepsEverythingButTheOutput) {
  const SuppressedCase& c = GetParam();
  // N = 1, M = 1: the first run is sent and the second, with the same output, is suppressed.
  TaskRequest first = SuppressingTask("origin-1", c.body, 1, 1);
  first.Script("outputFormatType", c.format);
  const Exchange sent = Send(first.Build());
  ASSERT_TRUE(sent.Answered());
  EXPECT_EQ(sent.Result().value("stdout", "?"), c.first_stdout);
  // The search includes the surrounding commas so only a complete "result" value matches.
  EXPECT_NE(sent.response().body.find(std::string(",\"result\":") + c.first_result + ","), std::string::npos)
      << sent.response().body;
  std::string error;
  const auto state = ReadState(scratch_, &error);
  ASSERT_TRUE(state.has_value()) << error;
  const Json* record = FindRecord(*state, "origin-1");
  ASSERT_NE(record, nullptr) << state->dump();
  // For the Converted case the raw standard output is the XML line, so the digest is taken over it
  // and "warn\n", not over the converted array.
  EXPECT_EQ(record->value("HashOfOutput", "?"), c.hash) << "taken before any conversion";

  TaskRequest second = SuppressingTask("origin-1", c.body, 1, 1);
  second.Script("outputFormatType", c.format);
  // A new executionID lets the regex below show that the suppressed answer carries this run's id
  // rather than the first run's.
  second.task()["executionID"] = "exec-2";
  const Exchange x = Send(second.Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().head, kSuccessHead);
  // The whole body is anchored, so key order and the absence of extra keys are checked too.
  // "status" is Failed because standard error is not empty, and "stderr" keeps "warn\n" while
  // "stdout" and "result" are both emptied.
  static const std::regex kSuppressed(
      R"re(\{"executionID":"exec-2","originID":"origin-1","status":"Failed","stdout":"","stderr":"warn\\n",)re"
      R"re("result":"","timestampUTC":"([0-9T:.Z-]+)","errorCategory":"Execution_Completed",)re"
      R"re("executionContext":"System","executedBy":"System"\})re");
  std::smatch m;
  const std::string& body = x.response().body;
  ASSERT_TRUE(std::regex_match(body, m, kSuppressed)) << body;
  // The timestamp must fall inside the exchange, so it is made by this run and not copied from the
  // first one.
  const auto stamp = ParseRfc3339(m[1].str());
  ASSERT_TRUE(stamp.has_value()) << m[1].str();
  EXPECT_GE(*stamp, x.started);
  EXPECT_LE(*stamp, x.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SuppressedResultTest,
    ::testing::Values(
        SuppressedCase{"Text", "text", "echo out; echo warn >&2", "out\n", R"("")",
                       "4c5bbbd8f7af387c8508df71dd4180ec"},
        SuppressedCase{"Converted", "json",
                       "echo '<Objects><Object><Property Name=\"a\">1</Property></Object></Objects>'; "
                       "echo warn >&2",
                       "", R"([{"a":"1"}])", "07cf6f4afb3c76ac36ce3aeb75621004"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tasks that switch suppression off neither create nor change the state file,
// even one whose record would suppress their output.
struct OffCase {
  const char* name;
  const char* origin;
  int send;
  int suppress;
  // Written after two runs without a state file; its record matches the digest of "echo same" and
  // still has 5 suppressions left, so a plugin that consulted it would suppress.
  const char* state;  // a state file that would suppress "echo same" if consulted
};

class SuppressionOffTest : public PluginTest, public ::testing::WithParamInterface<OffCase> {};

TEST_P(SuppressionOffTest, StateFileIsNeverTouched) {
  const OffCase& c = GetParam();
  // Two runs: a state file made by the first would suppress the second, so both being sent shows
  // no record was written.
  for (int run = 1; run <= 2; ++run) {
    const Exchange x = Send(SuppressingTask(c.origin, kSame, c.send, c.suppress).Build());
    ASSERT_TRUE(x.Answered());
    EXPECT_EQ(x.Result().value("stdout", "?"), "same\n") << "run " << run;
  }
  // Not even the lock file may appear when suppression is off.
  EXPECT_EQ(scratch_.List("tmp/scripting"), std::vector<std::string>{}) << "no state or lock file";

  // Mode 0600 differs from what the plugin's writer would give (0666 less the umask), so a rewrite
  // would also show in the mode check below.
  scratch_.WriteFile(kStateRel, c.state, 0600);
  // Taken before the run so that a replacement by a new file with the same bytes is still caught.
  const ino_t inode = Inode(scratch_.Path(kStateRel));
  const Exchange x = Send(SuppressingTask(c.origin, kSame, c.send, c.suppress).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"), "same\n");
  EXPECT_EQ(scratch_.ReadFile(kStateRel), c.state);
  EXPECT_EQ(Inode(scratch_.Path(kStateRel)), inode) << "the file was replaced";
  EXPECT_EQ(scratch_.Mode(kStateRel), 0600);
  // No lock file next to the state file shows the plugin did not even try to take the lock.
  EXPECT_EQ(scratch_.List("tmp/scripting"), std::vector<std::string>{kStateName});
}

// Each case turns suppression off by one field alone: an empty origin, N = 0 or M = 0, with the
// other two values set as an active task would have them.
INSTANTIATE_TEST_SUITE_P(
    Tasks, SuppressionOffTest,
    ::testing::Values(
        OffCase{"EmptyOrigin", "", 1, 2,
                R"([{"OriginID":"","HashOfOutput":"847676261680bff61c72961c8198abc0",)"
                R"("ActualSendIdenticalCounter":0,"ActualSuppressIdenticalCounter":5}])"},
        OffCase{"ZeroSendCounter", "origin-1", 0, 2,
                R"([{"OriginID":"origin-1","HashOfOutput":"847676261680bff61c72961c8198abc0",)"
                R"("ActualSendIdenticalCounter":0,"ActualSuppressIdenticalCounter":5}])"},
        OffCase{"ZeroSuppressCounter", "origin-1", 1, 0,
                R"([{"OriginID":"origin-1","HashOfOutput":"847676261680bff61c72961c8198abc0",)"
                R"("ActualSendIdenticalCounter":0,"ActualSuppressIdenticalCounter":5}])"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::e2e

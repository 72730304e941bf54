/*
 * Exercises validateIdenticalOutputs, which decides per origin whether a run's output is sent or
 * suppressed. For each origin it keeps an MD5 of stdout followed by stderr and two counters in a
 * JSON state file, with a lock file beside it. The fixture gives each test its own temporary
 * folder and a fixed umask of 022. run turns each decision into one letter, so a sequence of runs
 * compares as a string. The tests cover the send/suppress cycle, the written format, corrupt,
 * missing and unreadable state, file modes, and forked processes deciding at the same moment.
 */
#include "listeners/identical.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillmere::listeners {
namespace {

namespace fs = std::filesystem;

// MD5 of "abc", of "x" and of "xe".
constexpr const char* kMd5abc = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kMd5x = "9dd4e461268c8034f5c8564e155c67a6";
constexpr const char* kMd5xe = "956f8a3a1e6c05797e152fc2b2a0729b";

class IdenticalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/identical_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    state = dir + "/scripts_execution_details.json";
    // A fixed mask makes the modes checked in FileModes independent of the caller's umask;
    // TearDown restores the old one.
    oldMask = umask(022);
  }
  void TearDown() override {
    umask(oldMask);
    std::error_code ignored;
    // Resets the folder to owner-only full access before removing it, since tests change its mode.
    // Errors go to an ignored error_code so teardown never throws.
    fs::permissions(dir, fs::perms::owner_all, ignored);
    fs::remove_all(dir, ignored);
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

  // Names in the folder other than the state file and its lock file.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string name = e.path().filename();
      if (name != "scripts_execution_details.json" && name != "scripts_execution_details.json.lock") {
        names.push_back(name);
      }
    }
    return names;
  }

  // One run of the origin "o" with the given outputs; 'S' send, 's' suppress, 'E' error.
  char run(std::string_view out, std::string_view err, int32_t n, int32_t m, std::string_view origin = "o") {
    // Ordinary runs must produce no warning. The corrupt-file test calls validateIdenticalOutputs
    // directly because it expects one.
    const IdenticalDecision d = validateIdenticalOutputs(out, err, origin, n, m, state);
    EXPECT_TRUE(d.warning.empty()) << d.warning;
    if (d.err) return 'E';
    return d.send ? 'S' : 's';
  }

  std::string dir;
  std::string state;
  mode_t oldMask = 0;
};

// With n = 1 and m = 2, the first run sends and stores send counter 0 and suppress counter 2. The
// next two runs suppress while counting the suppress counter down, and the run after starts a new
// cycle: "SssSssS" over seven runs.
TEST_F(IdenticalTest, SendOnceSuppressTwice) {
  std::string decisions;
  decisions += run("ab", "c", 1, 2);
  // The exact text fixes the two-space indentation and the key order, and shows there is no
  // trailing line break.
  EXPECT_EQ(read(state),
            "[\n"
            "  {\n"
            "    \"OriginID\": \"o\",\n"
            "    \"HashOfOutput\": \"900150983cd24fb0d6963f7d28e17f72\",\n"
            "    \"ActualSendIdenticalCounter\": 0,\n"
            "    \"ActualSuppressIdenticalCounter\": 2\n"
            "  }\n"
            "]");
  for (int i = 0; i < 6; ++i) decisions += run("ab", "c", 1, 2);
  EXPECT_EQ(decisions, "SssSssS");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{}) << "temporary files left behind";
}

// Three sends per cycle as the send counter runs 2, 1, 0. The single suppression uses up the
// suppress counter, and the fifth run sends again.
TEST_F(IdenticalTest, SendThriceSuppressOnce) {
  std::string decisions;
  for (int i = 0; i < 5; ++i) decisions += run("out", "", 3, 1);
  EXPECT_EQ(decisions, "SSSsS");
}

// The hash covers stdout followed by stderr, so adding stderr "e" changes it from kMd5x to kMd5xe.
// The third run therefore sends at once as the first of a new cycle.
TEST_F(IdenticalTest, ChangedStandardErrorStartsNewCycle) {
  std::string decisions;
  decisions += run("x", "", 1, 2);
  decisions += run("x", "", 1, 2);
  EXPECT_NE(read(state).find(kMd5x), std::string::npos);
  decisions += run("x", "e", 1, 2);
  EXPECT_NE(read(state).find(kMd5xe), std::string::npos);
  decisions += run("x", "e", 1, 2);
  decisions += run("x", "e", 1, 2);
  decisions += run("x", "e", 1, 2);
  EXPECT_EQ(decisions, "SsSssS");
}

// A new origin is appended after the existing ones, and each keeps its own counters. "first" ends
// at 0 and 0 after its send and suppression; "second" ends at 1 and 5 after one send with n = 2, m
// = 5.
TEST_F(IdenticalTest, OriginsKeptInFirstSeenOrder) {
  std::string decisions;
  decisions += run("1", "", 1, 1, "first");
  decisions += run("2", "", 2, 5, "second");
  decisions += run("1", "", 1, 1, "first");
  EXPECT_EQ(decisions, "SSs");
  const auto doc = nlohmann::json::parse(read(state));
  ASSERT_EQ(doc.size(), 2u);
  EXPECT_EQ(doc[0]["OriginID"], "first");
  EXPECT_EQ(doc[0]["ActualSendIdenticalCounter"], 0);
  EXPECT_EQ(doc[0]["ActualSuppressIdenticalCounter"], 0);
  EXPECT_EQ(doc[1]["OriginID"], "second");
  EXPECT_EQ(doc[1]["ActualSendIdenticalCounter"], 1);
  EXPECT_EQ(doc[1]["ActualSuppressIdenticalCounter"], 5);
}

// Keys are matched regardless of letter case, and unknown keys such as "Extra" are skipped. The
// stored counters 1 and 5 take precedence over the 7 and 7 passed in, so this run sends and writes
// 0 and 5 under the usual key names. The next run is suppressed.
TEST_F(IdenticalTest, ReadsKeysInAnyLetterCaseAndIgnoresOthers) {
  write(state, std::string("[{\"originid\": \"o\", \"Extra\": [1, {\"a\": null}], \"HASHOFOUTPUT\": \"") + kMd5abc +
                   "\", \"actualSENDidenticalcounter\": 1, \"ActualSuppressIdenticalCounter\": 5}]");
  EXPECT_EQ(run("abc", "", 7, 7), 'S');
  EXPECT_EQ(read(state),
            "[\n"
            "  {\n"
            "    \"OriginID\": \"o\",\n"
            "    \"HashOfOutput\": \"900150983cd24fb0d6963f7d28e17f72\",\n"
            "    \"ActualSendIdenticalCounter\": 0,\n"
            "    \"ActualSuppressIdenticalCounter\": 5\n"
            "  }\n"
            "]");
  EXPECT_EQ(run("abc", "", 7, 7), 's');
}

// An empty file reads as no records, so the first run sends and stores n - 1 = 1.
TEST_F(IdenticalTest, EmptyFileIsEmptyList) {
  write(state, "");
  EXPECT_EQ(run("abc", "", 2, 2), 'S');
  const auto doc = nlohmann::json::parse(read(state));
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["HashOfOutput"], kMd5abc);
  EXPECT_EQ(doc[0]["ActualSendIdenticalCounter"], 1);
}

// Each content is refused as state. Besides bad syntax and wrong shapes, the strict reading
// refuses a quoted number, a fraction, 2147483648 (one past the 32-bit maximum), a non-string
// origin, whitespace only, and a byte that is not valid UTF-8.
TEST_F(IdenticalTest, CorruptFileMovedAsideAndOutputSent) {
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"cut short", "[\n  {\n    \"OriginID\": \"o\",\n    \"HashOf"},
      {"not an array", "{\"OriginID\": \"o\"}"},
      {"element not an object", "[1]"},
      {"quoted number", "[{\"ActualSendIdenticalCounter\": \"1\"}]"},
      {"fraction", "[{\"ActualSendIdenticalCounter\": 1.0}]"},
      {"beyond 32 bits", "[{\"ActualSuppressIdenticalCounter\": 2147483648}]"},
      {"number as origin", "[{\"OriginID\": 5}]"},
      {"white space only", "  \n"},
      {"invalid UTF-8", "[{\"OriginID\": \"\xff\"}]"},
  };
  // In every case the output is sent without an error. The old bytes are kept unchanged under a
  // name starting "scripts_execution_details.json.corrupt-" that the warning quotes, and a fresh
  // state with one record for "o" is written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(state, c.content);
    const IdenticalDecision d = validateIdenticalOutputs("abc", "", "o", 1, 1, state);
    EXPECT_TRUE(d.send);
    EXPECT_EQ(d.err, nullptr) << ErrorText(d.err);
    EXPECT_NE(d.warning.find("could not be decoded"), std::string::npos) << d.warning;

    const std::vector<std::string> kept = strayFiles();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].starts_with("scripts_execution_details.json.corrupt-")) << kept[0];
    EXPECT_NE(d.warning.find(kept[0]), std::string::npos) << d.warning;
    EXPECT_EQ(read(dir + "/" + kept[0]), c.content);
    const auto doc = nlohmann::json::parse(read(state));
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0]["OriginID"], "o");
    // Removing the moved file keeps the one-stray-file count true for the next case.
    fs::remove(dir + "/" + kept[0]);
  }
}

// Error texts take the form "<operation> <path>: <system message>"; createFileIfNotExist fails the
// same way when the folder is absent.
TEST_F(IdenticalTest, MissingFolderIsError) {
  const std::string path = dir + "/missing/scripts_execution_details.json";
  const IdenticalDecision d = validateIdenticalOutputs("abc", "", "o", 1, 1, path);
  EXPECT_FALSE(d.send);
  EXPECT_EQ(ErrorText(d.err), "open " + path + ": No such file or directory");
  EXPECT_EQ(ErrorText(createFileIfNotExist(path)), "open " + path + ": No such file or directory");
}

// A folder in place of the state file fails at the read rather than at the open.
TEST_F(IdenticalTest, StateThatIsAFolderIsError) {
  ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
  const IdenticalDecision d = validateIdenticalOutputs("abc", "", "o", 1, 1, state);
  EXPECT_FALSE(d.send);
  EXPECT_EQ(ErrorText(d.err), "read " + state + ": Is a directory");
}

// Runs one decision as a process without privileges when the test runs as root
// (root bypasses file modes), else in this process; returns the error text.
std::string errorTextWithoutPrivileges(const std::string& state) {
  // A non-root process is already bound by file modes, so the decision runs in place.
  if (geteuid() != 0) return ErrorText(validateIdenticalOutputs("abc", "", "o", 1, 1, state).err);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  // The child drops its group before its user, since after giving up root it could no longer
  // change its group. It reports through the pipe and leaves with _exit, so the parent's test
  // state is neither flushed nor torn down in the child.
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const std::string text = ErrorText(validateIdenticalOutputs("abc", "", "o", 1, 1, state).err);
    // The child exits with 0 only when the whole text was written. Any other status, or death by a
    // signal, makes the parent return "child failed".
    _exit(write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 2);
  }
  // Closing the parent's write end lets the read loop see end of file once the child exits.
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

TEST_F(IdenticalTest, UnreadableFileIsError) {
  // mkdtemp's folder is owner-only; opening it to everyone lets the unprivileged child reach the
  // state file and create files beside it.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  write(state, "[]");
  // Mode 0 makes the open fail for a non-root process.
  ASSERT_EQ(chmod(state.c_str(), 0), 0);
  EXPECT_EQ(errorTextWithoutPrivileges(state), "open " + state + ": Permission denied");
}

TEST_F(IdenticalTest, UnwritableFileIsErrorAndKept) {
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  write(state, "[]");
  // A read-only state file also fails at the open. The file stays "[]", and no temporary file is
  // left behind.
  ASSERT_EQ(chmod(state.c_str(), 0444), 0);
  EXPECT_EQ(errorTextWithoutPrivileges(state), "open " + state + ": Permission denied");
  EXPECT_EQ(read(state), "[]");
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

// New files get 0666 less the mask, so both the state file and the lock file end up 0644.
TEST_F(IdenticalTest, FileModes) {
  EXPECT_EQ(run("abc", "", 1, 1), 'S');
  struct stat st;
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "new state file: 0666 less the mask 022";
  ASSERT_EQ(stat((state + ".lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "lock file";

  // Setting 0600 checks that a rewrite, which goes through a temporary file, carries the old mode
  // over.
  ASSERT_EQ(chmod(state.c_str(), 0600), 0);
  EXPECT_EQ(run("abc", "", 1, 1), 's');
  ASSERT_EQ(stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a rewritten file keeps its mode";
}

TEST_F(IdenticalTest, CreateFileIfNotExist) {
  EXPECT_EQ(createFileIfNotExist(state), nullptr);
  EXPECT_EQ(read(state), "");
  write(state, "[]");
  EXPECT_EQ(createFileIfNotExist(state), nullptr);
  EXPECT_EQ(read(state), "[]") << "an existing file is left alone";
}

TEST_F(IdenticalTest, WriteFormat) {
  // An empty list is written as "[]" with no line break.
  EXPECT_EQ(writeJSONtoFile({}, state), nullptr);
  EXPECT_EQ(read(state), "[]");

  const std::vector<ScriptExecutionDetails> two = {{"a\"<b>", "h1", -1, 2147483647}, {"", "", 0, 0}};
  EXPECT_EQ(writeJSONtoFile(two, state), nullptr);
  EXPECT_EQ(read(state),
            "[\n"
            "  {\n"
            "    \"OriginID\": \"a\\\"\\u003cb\\u003e\",\n"
            "    \"HashOfOutput\": \"h1\",\n"
            "    \"ActualSendIdenticalCounter\": -1,\n"
            "    \"ActualSuppressIdenticalCounter\": 2147483647\n"
            "  },\n"
            "  {\n"
            "    \"OriginID\": \"\",\n"
            "    \"HashOfOutput\": \"\",\n"
            "    \"ActualSendIdenticalCounter\": 0,\n"
            "    \"ActualSuppressIdenticalCounter\": 0\n"
            "  }\n"
            "]");

  // The error names "<target>.tmp-<pid>-0", so the write goes to a temporary file beside the
  // target and fails there when the folder is missing.
  EXPECT_EQ(ErrorText(writeJSONtoFile({}, dir + "/missing/x.json")),
            "open " + dir + "/missing/x.json.tmp-" + std::to_string(getpid()) + "-0: No such file or directory");
}

// Starts `count` processes that each make one decision for the origin `originOf(i)`
// at the same moment; returns their exit statuses (0 send, 1 suppress, 2 error).
template <class F>
std::vector<int> decideAtOnce(int count, const std::string& state, int32_t n, int32_t m, F originOf) {
  // Each child blocks reading the gate pipe until every write end is closed. Each child first
  // closes its inherited write end; otherwise its own copy would keep the pipe open and it would
  // never wake.
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) return {};
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char c;
      while (read(gate[0], &c, 1) > 0) {
      }
      const IdenticalDecision d = validateIdenticalOutputs("same output", "", originOf(i), n, m, state);
      // Exit statuses 0, 1 and 2 encode send, suppress and error; _exit keeps the child from
      // running the parent's gtest cleanup.
      _exit(d.err ? 2 : d.send ? 0 : 1);
    }
    // A failed fork is skipped, so fewer statuses than count can come back; callers check the
    // size.
    if (pid > 0) children.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);  // opens the gate for every child at once
  std::vector<int> statuses;
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 marks a child that did not exit normally.
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  return statuses;
}

// 32 origins decide at once with n = 2 and m = 3. All of them send, and all 32 records survive
// with counters 1 and 3, so no process's update is lost.
TEST_F(IdenticalTest, ConcurrentProcessesDistinctOrigins) {
  const std::vector<int> statuses =
      decideAtOnce(32, state, 2, 3, [](int i) { return "origin-" + std::to_string(i); });
  ASSERT_EQ(statuses, std::vector<int>(32, 0));
  const auto doc = nlohmann::json::parse(read(state));
  ASSERT_EQ(doc.size(), 32u);
  std::set<std::string> origins;
  for (const auto& record : doc) {
    origins.insert(record["OriginID"].get<std::string>());
    EXPECT_EQ(record["ActualSendIdenticalCounter"], 1);
    EXPECT_EQ(record["ActualSuppressIdenticalCounter"], 3);
  }
  std::set<std::string> want;
  for (int i = 0; i < 32; ++i) want.insert("origin-" + std::to_string(i));
  EXPECT_EQ(origins, want);
  EXPECT_EQ(strayFiles(), std::vector<std::string>{});
}

TEST_F(IdenticalTest, ConcurrentProcessesSameOrigin) {
  // 32 runs of one origin with n = 10 and m = 100 must act as if serialized: 10 sends, then 22
  // suppressions that count 100 down to 78.
  const std::vector<int> statuses = decideAtOnce(32, state, 10, 100, [](int) { return std::string("shared"); });
  ASSERT_EQ(statuses.size(), 32u);
  int sent = 0, suppressed = 0;
  for (const int s : statuses) {
    EXPECT_TRUE(s == 0 || s == 1) << "exit status " << s;
    sent += s == 0;
    suppressed += s == 1;
  }
  EXPECT_EQ(sent, 10);
  EXPECT_EQ(suppressed, 22);
  const auto doc = nlohmann::json::parse(read(state));
  ASSERT_EQ(doc.size(), 1u);
  EXPECT_EQ(doc[0]["OriginID"], "shared");
  EXPECT_EQ(doc[0]["ActualSendIdenticalCounter"], 0);
  EXPECT_EQ(doc[0]["ActualSuppressIdenticalCounter"], 78);
}

}  // namespace
}  // namespace quillmere::listeners

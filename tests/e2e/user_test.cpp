// Script tasks for "Current Logged In User" through the binary: finding the
// user, staging in the user's home folder, and running the check and the
// script under the user's identity with the user's small environment.
//
// These tests need root: they create throwaway users and groups (useradd,
// groupadd) and remove them afterwards, and the plugin drops to those users.
// Without root they are skipped. Logins are faked by a `who` program placed
// first in the plugin's search path, except in one test that writes a real
// login record for the system's own `who`.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixture.h"

extern char** environ;

namespace quillmere::e2e {
namespace {

constexpr char kUserContext[] = "Current Logged In User";
constexpr char kNoUser[] = "No user was logged in during task execution";

struct ProgramRun {
  int status = -1;  // exit status, -1 when not exited normally
  std::string out;  // standard output and standard error together
};

// Runs `argv` as a child process (fork + execve, no shell) and waits for it.
ProgramRun RunProgram(const std::vector<std::string>& argv) {
  // Both pipe ends close on exec. dup2 gives the child copies on descriptors 1 and 2 that lose
  // that flag, so those copies are the only ones the new program keeps.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // The pointers come from the strings in `argv`, which outlive the call, so they stay valid until
  // execve. execve needs the array to end with a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  // In the child, standard output and standard error both go to the write end, so the two streams
  // arrive interleaved in one string. If execve fails, _exit(127) leaves the forked copy without
  // running the parent's destructors or atexit handlers.
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execve(args[0], args.data(), environ);
    ::_exit(127);
  }
  ::close(fds[1]);
  ProgramRun run;
  char buf[4096];
  // The parent has already closed its own write end, so read returns 0 once the child and
  // everything it started have closed theirs. Reads broken by a signal (EINTR) are retried, and
  // any other read error ends the loop with the output gathered so far.
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) {
      run.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  // waitpid is retried while a signal interrupts it, so that the child is always reaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1 rather than a shell-style number, so a killed useradd
  // counts as a failure like any non-zero exit.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A per-process suffix for names, so that concurrent test processes never
// share a user or a group.
std::string Suffix() {
  // The process ID keeps parallel test processes apart, and the counter keeps names apart within
  // one process. For example, the second call in process 4242 gives "-q4242x2".
  static int counter = 0;
  return "-q" + std::to_string(::getpid()) + "x" + std::to_string(++counter);
}

// A group that exists for one scope.
class ThrowawayGroup {
 public:
  // Yields names like "qmgrp-q4242x1". A failed groupadd throws with the tool's output, so the
  // test stops before any request reaches the plugin.
  ThrowawayGroup() : name_("qmgrp" + Suffix()) {
    const ProgramRun r = RunProgram({"/usr/sbin/groupadd", name_});
    if (r.status != 0) throw std::runtime_error("groupadd " + name_ + ": " + r.out);
  }
  // The groupdel result is ignored, so a failed removal never turns a passing test into a failure.
  ~ThrowawayGroup() { RunProgram({"/usr/sbin/groupdel", name_}); }
  // Copying is deleted so that each created group is removed exactly once, by its single owner.
  ThrowawayGroup(const ThrowawayGroup&) = delete;
  ThrowawayGroup& operator=(const ThrowawayGroup&) = delete;
  const std::string& name() const { return name_; }
  // Looked up again on every call. It returns "?" when the group no longer exists, so a comparison
  // with it fails instead of crashing.
  std::string gid() const {
    const struct group* g = ::getgrnam(name_.c_str());
    return g != nullptr ? std::to_string(g->gr_gid) : "?";
  }

 private:
  const std::string name_;
};

// A user with a home folder (useradd -m) that exists for one scope; removed
// with its home folder (userdel -r) afterwards.
class ThrowawayUser {
 public:
  // The name is the base plus a suffix, for example "adam-q4242x3". -m creates the home folder,
  // /bin/sh is the login shell, and -G is added only when a supplementary group is given.
  explicit ThrowawayUser(const std::string& base, const std::string& supplementaryGroup = "")
      : name_(base + Suffix()) {
    std::vector<std::string> argv{"/usr/sbin/useradd", "-m", "-s", "/bin/sh"};
    if (!supplementaryGroup.empty()) {
      argv.push_back("-G");
      argv.push_back(supplementaryGroup);
    }
    argv.push_back(name_);
    const ProgramRun r = RunProgram(argv);
    if (r.status != 0) throw std::runtime_error("useradd " + name_ + ": " + r.out);
    // The passwd entry is read back so that the numeric IDs and the home folder are kept as
    // strings. Tests compare them directly with the text of `id`, `stat` and the plugin's log.
    const struct passwd* pw = ::getpwnam(name_.c_str());
    if (pw == nullptr) throw std::runtime_error("useradd made no user " + name_);
    uid_ = std::to_string(pw->pw_uid);
    gid_ = std::to_string(pw->pw_gid);
    home_ = pw->pw_dir;
  }
  // userdel -r also removes the home folder, together with anything the plugin staged under it
  // during the test.
  ~ThrowawayUser() { RunProgram({"/usr/sbin/userdel", "-r", "-f", name_}); }
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  const std::string& name() const { return name_; }
  const std::string& uid() const { return uid_; }
  const std::string& gid() const { return gid_; }
  const std::string& home() const { return home_; }

 private:
  const std::string name_;
  std::string uid_;
  std::string gid_;
  std::string home_;
};

// Copies `text` into a fixed-size record field, cut to fit, zero-filled.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  // Zeroing first leaves every byte after the text as zero. Text of N bytes or more fills the
  // field with no terminating zero; for N = 4, "pts/97" is stored as "pts/".
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// Splits on newlines. A final newline adds no empty line, so "a\nb\n" gives two lines and "" gives
// none. This is why the call logs' line counts equal the number of calls.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// lstat reports a symbolic link's own mode rather than its target's. The mask keeps the permission
// bits plus setuid, setgid and sticky, so 0755 compares as 0755. A missing path gives -1.
int ModeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Any error, a missing folder included, ends the loop quietly. A missing folder therefore reads as
// empty, and the names are sorted so lists compare independently of directory order.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class UserRunTest : public PluginTest {
 protected:
  void SetUp() override {
    // Without root, useradd and the plugin's switch to another identity cannot work, so each test
    // is skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: creates users and runs scripts as them";
    // The users reach the fake programs and the marker folder through the root.
    ASSERT_EQ(::chmod(scratch_.root().c_str(), 0755), 0);
    // bin holds the fake programs placed first in the plugin's search path, and out holds the
    // markers and call logs the scripts write.
    scratch_.MakeDir("bin", 0755);
    scratch_.MakeDir("out", 0755);
    // Set to 0777 with chmod so that scripts running as a throwaway user can create and append
    // files here.
    ASSERT_EQ(::chmod(scratch_.Path("out").c_str(), 0777), 0);
  }

  // A `who` that lists `names` (one session line each) and counts its calls.
  void FakeWho(const std::vector<std::string>& names) {
    // Each run of the fake `who` appends one "call" line before printing anything, so WhoCalls can
    // count runs by counting lines.
    std::string script = "#!/bin/sh\necho call >> " + scratch_.Path("out/who-calls") + "\n";
    for (size_t i = 0; i < names.size(); ++i) {
      // Each line starts with the user name followed by spaces, as real `who` output does. The
      // index i only varies the terminal, time and host on each line.
      script += "echo '" + names[i] + "      pts/" + std::to_string(i) + "        2026-03-09 08:0" +
                std::to_string(i) + " (10.0.0." + std::to_string(i + 7) + ")'\n";
    }
    scratch_.WriteFile("bin/who", script, 0755);
  }
  // Zero when the log file was never created, meaning `who` never ran.
  int WhoCalls() const {
    return scratch_.Exists("out/who-calls") ? static_cast<int>(Lines(scratch_.ReadFile("out/who-calls")).size())
                                            : 0;
  }

  // Sends `request` with the fake programs first in the plugin's search path
  // and a variable of the plugin's own that must never reach the user.
  Exchange SendAsUserTask(TaskRequest request) {
    // Every request sent this way asks for the logged-in user's context, whatever the caller set
    // before.
    request.Script("executionContext", kUserContext);
    RunSpec invocation;
    invocation.path_prefix = {scratch_.Path("bin")};
    // The first test dumps the script's whole environment and expects exactly five entries, so
    // this variable showing up would fail it.
    invocation.env = {{"QM_PLUGIN_ONLY", "secret-of-the-plugin"}};
    return SendWith(request.Build(), invocation);
  }
};

// `who` lists zoe first and twice, yet adam is expected to run the script. adam's name sorts
// before zoe's because both share the same suffix form, so the choice is not the first line of
// output.
TEST_F(UserRunTest, ScriptRunsAsTheUserWithItsOwnSmallWorld) {
  // The extra group gives adam a supplementary group, which the first output line then shows is
  // not carried into the script.
  ThrowawayGroup extra;
  ThrowawayUser adam("adam", extra.name());
  ThrowawayUser zoe("zoe");
  FakeWho({zoe.name(), adam.name(), zoe.name()});
  // In order, the script prints its IDs, working folder and own path, then the mode and owner of
  // itself and its folder, and whether it can append to itself. After a separator it prints its
  // environment, turning the NUL-separated /proc entries into lines.
  const Exchange x = SendAsUserTask(TaskRequest().Body(
      "echo \"uid=$(id -u) gid=$(id -g) groups=$(id -G)\"\n"
      "echo \"pwd=$(pwd)\"\n"
      "echo \"script=$0\"\n"
      "stat -c '%a %U' \"$0\" \"$(dirname \"$0\")\"\n"
      "if echo x >> \"$0\"; then echo script-writable; else echo script-read-only; fi 2>/dev/null\n"
      "echo ---\n"
      "tr '\\0' '\\n' < /proc/$$/environ\n"));
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  EXPECT_EQ(result.value("stderr", "?"), "");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  EXPECT_EQ(result.value("executionContext", "?"), kUserContext);
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());

  const std::vector<std::string> lines = Lines(result.value("stdout", ""));
  // Twelve lines: seven up to and including "---", then the five environment entries.
  ASSERT_EQ(lines.size(), 12u) << result.value("stdout", "");
  // The user's own IDs, and none of its supplementary groups (it belongs to one).
  EXPECT_EQ(lines[0], "uid=" + adam.uid() + " gid=" + adam.gid() + " groups=" + adam.gid());
  // The working folder is the agent folder under the scratch root, not the user's home.
  EXPECT_EQ(lines[1], "pwd=" + scratch_.agent());
  const std::regex scriptPath(adam.home() + "/tmp/scripting/scripts[0-9]{1,10}/script\\.sh");
  // substr(7) drops the "script=" prefix so that only the path is matched.
  EXPECT_TRUE(std::regex_match(lines[2].substr(7), scriptPath)) << lines[2];
  // Staged by the plugin's user: the user reads and runs the script but cannot change it.
  EXPECT_EQ(lines[3], "755 root");
  EXPECT_EQ(lines[4], "755 root");
  EXPECT_EQ(lines[5], "script-read-only");
  EXPECT_EQ(lines[6], "---");
  // Exactly the five entries, in order; nothing of the plugin's environment.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 7, lines.end()),
            (std::vector<std::string>{"USER=" + adam.name(), "HOME=" + adam.home(), "UID=" + adam.uid(),
                                      "PATH=/usr/local/bin:/usr/bin:/bin", "LANG=en_US.UTF-8"}));

  // The staging found adam; the executor did not ask `who` again.
  EXPECT_EQ(WhoCalls(), 1);
  const ParsedLog log = x.Log();
  // The user found while staging is logged as "{uid gid name}" and passed on, which is why no
  // second `who` call is needed.
  EXPECT_EQ(FindEntries(log, "Using passed current user info: {" + adam.uid() + " " + adam.gid() + " " +
                                 adam.name()).size(),
            1u)
      << x.run.Describe();
  EXPECT_TRUE(FindEntries(log, "No user passed").empty());
  // The user's entry sits between the script's path and the prepared process.
  std::vector<std::string> order;
  // For each log entry starting with one of the three fragments, the first 20 characters are kept
  // in log order. The expected list then pins the order of the three steps.
  for (const auto& e : log.entries) {
    for (const char* fragment : {"path and arg=bash ", "Executing main script with user context: ",
                                 "command context details: "}) {
      // rfind with position 0 only matches at the start, so this is a prefix test.
      if (e.message.rfind(fragment, 0) == 0) order.push_back(e.message.substr(0, 20));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"path and arg=bash [/", "Executing main scrip",
                                             "command context deta"}))
      << x.run.Describe();
  EXPECT_EQ(FindEntries(log, "Executing main script with user context: UID=" + adam.uid() + ", GID=" + adam.gid() +
                                 ", USER=" + adam.name())
                .size(),
            1u)
      << x.run.Describe();
  EXPECT_EQ(FindEntries(log, "Handler: Completed the request to execute a script received with user : " +
                                 adam.name() + ", executionId : exec-1 and originId:  origin-1 with elapsed time: ")
                .size(),
            1u)
      << x.run.Describe();

  // The per-user base folders stay; the task folder is gone; zoe's home is untouched.
  EXPECT_EQ(ModeOf(adam.home() + "/tmp"), 0755);
  EXPECT_EQ(ModeOf(adam.home() + "/tmp/scripting"), 0755);
  // Empty means the per-task scripts folder was removed, while the base folders above it stay with
  // mode 0755.
  EXPECT_TRUE(Entries(adam.home() + "/tmp/scripting").empty());
  // zoe was listed but not chosen, so nothing was created in her home: ModeOf gives -1 for the
  // missing tmp.
  EXPECT_EQ(ModeOf(zoe.home() + "/tmp"), -1);
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

TEST_F(UserRunTest, NobodyLoggedInRunsNothing) {
  struct Row {
    const char* name;
    bool whoInstalled;
    const char* cause;
  };
  const Row rows[] = {
      {"who lists nobody", true, "failed to get current user: <nil>"},
      {"who missing", false,
       "failed to execute 'who' command: start \"who\": executable file not found in search path"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Removes the `who` left by the previous row, so the second row really has none.
    std::filesystem::remove(scratch_.Path("bin/who"));
    RunSpec invocation;
    if (row.whoInstalled) {
      FakeWho({});
      invocation.path_prefix = {scratch_.Path("bin")};
    } else {
      // PATH is replaced with the bin folder alone, which now holds no `who`, so the lookup fails
      // and the cause names the search path.
      invocation.env = {{"PATH", scratch_.Path("bin")}};  // no `who` anywhere on it
    }
    const std::string marker = scratch_.Path("out/ran");
    const Exchange x = SendWith(
        TaskRequest().Body("touch " + marker + "\necho hi\n").Script("executionContext", kUserContext).Build(),
        invocation);
    ASSERT_TRUE(x.Answered());
    const Json result = x.Result();
    EXPECT_EQ(result.value("status", "?"), "Failed");
    EXPECT_EQ(result.value("stdout", "?"), "");
    EXPECT_EQ(result.value("stderr", "?"), kNoUser);
    EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
    EXPECT_EQ(result.value("executionContext", "?"), kUserContext);
    EXPECT_EQ(result.value("executedBy", "?"), "");
    // The marker is the script's first command, so its absence shows the script never started.
    EXPECT_FALSE(scratch_.Exists("out/ran")) << "the script ran";
    const auto failed = FindEntries(x.Log(), "Failed to get logged in user for executionID=exec-1, originID=origin-1: ");
    ASSERT_EQ(failed.size(), 1u) << x.run.Describe();
    // The level is compared with its trailing space included.
    EXPECT_EQ(failed[0].level, "ERROR ");
    EXPECT_TRUE(failed[0].message.ends_with(row.cause)) << failed[0].message;
    // Staged in the private system layout, and cleaned up.
    EXPECT_EQ(scratch_.Mode("tmp/scripting"), 0700);
    EXPECT_TRUE(TaskFoldersLeft().empty());
  }
}

TEST_F(UserRunTest, SyntaxCheckRunsAsTheUserOnTheAbsolutePathWithTheUserID) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  // A `bash` first in the path that records who started it with what, then
  // hands over to the real one.
  scratch_.WriteFile("bin/bash",
                     "#!/bin/sh\necho \"$(id -u) $*\" >> " + scratch_.Path("out/bash-calls") + "\nexec /bin/bash \"$@\"\n",
                     0755);
  // Turns on the syntax check, so bash runs once with -n before the real run.
  config_["validateScriptBody"] = true;

  struct Row {
    const char* name;
    const char* body;
    bool runs;
  };
  const Row rows[] = {
      {"valid script", "echo fine\n", true},
      {"syntax error", "echo never\nif then fi\n", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(scratch_.Path("out/bash-calls"));
    const Exchange x = SendAsUserTask(TaskRequest().Body(row.body));
    ASSERT_TRUE(x.Answered());
    const Json result = x.Result();
    const std::vector<std::string> calls = Lines(scratch_.ReadFile("out/bash-calls"));
    // A valid script gives two recorded calls, the check and then the run. A syntax error stops
    // after the check alone.
    ASSERT_EQ(calls.size(), row.runs ? 2u : 1u) << scratch_.ReadFile("out/bash-calls");
    const std::string script = adam.home() + "/tmp/scripting/scripts[0-9]{1,10}/script\\.sh";
    // The check runs as the user, on the absolute script path in the user's home, followed by the
    // user's numeric ID as an argument.
    EXPECT_TRUE(std::regex_match(calls[0], std::regex(adam.uid() + " -n " + script + " " + adam.uid()))) << calls[0];
    EXPECT_EQ(FindEntries(x.Log(), "validating scriptBody and Scriptarguments : [-n " + adam.home()).size(), 1u)
        << x.run.Describe();
    // The logged description of the check shows the wrapper found first in the search path, the
    // same five-entry environment as the run, the user's IDs, and an empty supplementary group
    // list.
    const auto described = FindEntries(x.Log(), "syntax check process: program=bash ");
    ASSERT_EQ(described.size(), 1u) << x.run.Describe();
    EXPECT_TRUE(std::regex_search(
        described[0].message,
        std::regex(" path=" + scratch_.Path("bin/bash") + " args=\\[bash -n " + script + " " + adam.uid() +
                   "\\] env=\\[USER=" + adam.name() + " HOME=" + adam.home() + " UID=" + adam.uid() +
                   " PATH=/usr/local/bin:/usr/bin:/bin LANG=en_US.UTF-8\\] uid=" + adam.uid() + " gid=" +
                   adam.gid() + " groups=\\[\\]$")))
        << described[0].message;
    EXPECT_EQ(result.value("executedBy", "?"), adam.name());
    EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
    if (row.runs) {
      EXPECT_TRUE(std::regex_match(calls[1], std::regex(adam.uid() + " " + script))) << calls[1];
      EXPECT_EQ(result.value("status", "?"), "Success");
      EXPECT_EQ(result.value("stdout", "?"), "fine\n");
    } else {
      EXPECT_EQ(result.value("status", "?"), "Failed");
      EXPECT_EQ(result.value("stdout", "?"), "");
      const std::string err = result.value("stderr", "?");
      // bash -n exits with status 2 on a syntax error, and that status opens the text returned in
      // stderr.
      EXPECT_EQ(err.rfind("exit status 2. ", 0), 0u) << err;
      EXPECT_NE(err.find("syntax error"), std::string::npos) << err;
      EXPECT_EQ(FindEntries(x.Log(), "returning from validating scriptBody and Scriptarguments err=exit status 2 for "
                                     "the executionID=exec-1, OriginID=origin-1")
                    .size(),
                1u)
          << x.run.Describe();
    }
    // The per-task folder is removed whether or not the check passes.
    EXPECT_TRUE(Entries(adam.home() + "/tmp/scripting").empty());
  }
}

// The version check runs with the plugin's identity, so it must never run a
// file in the user's home folder, which the user could replace.
TEST_F(UserRunTest, VersionCheckNeverRunsAFileInTheHomeFolder) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  scratch_.WriteFile("bin/bash",
                     "#!/bin/sh\necho \"$(id -u) $*\" >> " + scratch_.Path("out/bash-calls") + "\nexec /bin/bash \"$@\"\n",
                     0755);
  // Created beforehand with mode 0666 because two identities write it. Root, for the version
  // check, writes first, and the user then appends for the run.
  scratch_.WriteFile("out/bash-calls", "", 0666);  // written by root and by the user
  // Asking for executor version 1 causes a version check, whose warning is placed before the
  // script's own output.
  const Exchange x = SendAsUserTask(TaskRequest().Body("echo ran").Script("executorVersion", 1));
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  const std::string out = result.value("stdout", "?");
  EXPECT_EQ(out.rfind("WARNING: this script was tested on bash 1.x. The installed version is ", 0), 0u) << out;
  EXPECT_TRUE(out.ends_with("\nran\n")) << out;
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());
  const std::vector<std::string> calls = Lines(scratch_.ReadFile("out/bash-calls"));
  ASSERT_EQ(calls.size(), 2u) << scratch_.ReadFile("out/bash-calls");
  // The first call runs with UID 0, and no argument of it contains the home folder path.
  EXPECT_EQ(calls[0].rfind("0 ", 0), 0u) << calls[0];
  EXPECT_EQ(calls[0].find(adam.home()), std::string::npos) << calls[0];
  // The second call is the user running the staged script from its home folder.
  EXPECT_EQ(calls[1].rfind(adam.uid() + " " + adam.home() + "/tmp/scripting/scripts", 0), 0u) << calls[1];
  EXPECT_TRUE(Entries(adam.home() + "/tmp/scripting").empty());
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

TEST_F(UserRunTest, ExitStatusesAndOutputsAsInTheSystemContext) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  struct Row {
    const char* name;
    const char* body;
    const char* status;
    const char* out;
    const char* err;
    const char* logged;  // an Error entry that must be written, or nullptr
  };
  // Rows show that a non-zero exit with empty stderr still counts as Success, while any stderr
  // output counts as Failed, even with exit status 0.
  const Row rows[] = {
      {"exit 3 without stderr", "echo out; exit 3", "Success", "out\n", "",
       "ErrorOccured Error occured while context done=exit status 3 for the executionID=exec-1"},
      {"stderr with status 0", "echo oops >&2", "Failed", "", "oops\n",
       "ErrorFailedToExecuteBashScriptForLinuxOs failed in RunCommand for task input err : oops\n"},
      {"stdout and stderr and exit 4", "echo a; echo b >&2; exit 4", "Failed", "a\n", "b\n",
       "ErrorOccured Error occured while context done=exit status 4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Exchange x = SendAsUserTask(TaskRequest().Body(row.body));
    ASSERT_TRUE(x.Answered());
    const Json result = x.Result();
    EXPECT_EQ(result.value("status", "?"), row.status);
    EXPECT_EQ(result.value("stdout", "?"), row.out);
    EXPECT_EQ(result.value("stderr", "?"), row.err);
    EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
    EXPECT_EQ(result.value("executedBy", "?"), adam.name());
    EXPECT_EQ(FindEntries(x.Log(), row.logged).size(), 1u) << x.run.Describe();
  }
}

TEST_F(UserRunTest, TimeOutKillsTheUsersScript) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  // `exec` turns the shell into sleep, so the timeout kill reaches the sleeping process itself and
  // no leftover child keeps the output open.
  const Exchange x = SendAsUserTask(TaskRequest().Body("echo before; exec sleep 30").Timeout("2"));
  ASSERT_TRUE(x.Answered());
  // The bounds bracket the 2-second timeout, well short of the 30-second sleep, so they show the
  // script was stopped on time.
  EXPECT_GE(x.run.elapsed.count(), 1900) << x.run.Describe();
  EXPECT_LE(x.run.elapsed.count(), 4500) << x.run.Describe();
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("stdout", "?"), "before\n");
  EXPECT_EQ(result.value("stderr", "?"), "context deadline exceeded. Task execution ran out of time 2s");
  EXPECT_EQ(result.value("errorCategory", "?"), "Endpoint_Execution_Timeout");
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());
  const ParsedLog log = x.Log();
  EXPECT_EQ(FindEntries(log, "ErrorFailedToExecuteBashScriptForLinuxOs failed to execute script for task input err : "
                             "context deadline exceeded, scriptParams : {")
                .size(),
            1u)
      << x.run.Describe();
  EXPECT_EQ(FindEntries(log, "ErrorFailedToExecuteBashScriptForLinuxOs failed in RunCommand for task input err : "
                             "Task execution ran out of time 2s")
                .size(),
            1u)
      << x.run.Describe();
}

TEST_F(UserRunTest, OutOfScheduleRunsNothing) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  // The wait time is set 90 seconds in the past, so the task is already late when it arrives.
  const auto wait = std::chrono::system_clock::now() - std::chrono::seconds(90);
  const Exchange x = SendAsUserTask(
      TaskRequest().Body("touch " + scratch_.Path("out/ran")).Script("waitTime", FormatRfc3339(wait)));
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("stdout", "?"), "");
  const std::string err = result.value("stderr", "?");
  EXPECT_EQ(err.rfind("OutOfScheduleOccured: . Task is out of schedule: ", 0), 0u) << err;
  // 90 seconds is 1m30s. The pattern allows up to 1m39.x s for the time between building the
  // request and the plugin's check.
  EXPECT_TRUE(std::regex_search(err, std::regex(", currently ahead by 1m3\\d(\\.\\d+)?s$"))) << err;
  EXPECT_EQ(result.value("errorCategory", "?"), "Out_Of_Schedule");
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());
  EXPECT_FALSE(scratch_.Exists("out/ran")) << "the script ran";
}

TEST_F(UserRunTest, SymbolicLinkInTheHomeFolderIsRefused) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  // The user points tmp/scripting at a folder it does not own.
  scratch_.MakeDir("victim", 0755);
  const std::string tmp = adam.home() + "/tmp";
  ASSERT_EQ(::mkdir(tmp.c_str(), 0755), 0);
  ASSERT_EQ(::chown(tmp.c_str(), std::stoul(adam.uid()), std::stoul(adam.gid())), 0);
  ASSERT_EQ(::symlink(scratch_.Path("victim").c_str(), (tmp + "/scripting").c_str()), 0);
  // lchown changes the link itself, not its target, so the link is owned by the user, as a link
  // the user made would be.
  ASSERT_EQ(::lchown((tmp + "/scripting").c_str(), std::stoul(adam.uid()), std::stoul(adam.gid())), 0);

  const Exchange x = SendAsUserTask(TaskRequest().Body("touch " + scratch_.Path("out/ran")));
  ASSERT_TRUE(x.Answered());
  const std::string text = adam.home() + "/tmp/scripting: refusing to follow a symbolic link ; error while creating folder";
  // The whole response, head plus body, must equal a 500 error carrying the refusal text.
  EXPECT_EQ(x.response().head + x.response().body, ErrorHead(500, text) + text);
  EXPECT_TRUE(scratch_.List("victim").empty());
  EXPECT_EQ(Entries(tmp), std::vector<std::string>{"scripting"});
  EXPECT_FALSE(scratch_.Exists("out/ran")) << "the script ran";
  EXPECT_FALSE(scratch_.Exists("tmp")) << "fell back to the system layout";
  EXPECT_EQ(FindEntries(x.Log(), "ErrorcreateScriptArguments unable to createScriptArguments").size(), 1u)
      << x.run.Describe();
}

TEST_F(UserRunTest, PowershellTaskFindsTheUserItselfAndUsesTheSystemLayout) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  // The fake powershell prints the UID it runs as and its arguments, so stdout shows both.
  scratch_.WriteFile("bin/powershell", "#!/bin/sh\necho \"uid=$(id -u) args=$*\"\n", 0755);
  const Exchange x = SendAsUserTask(TaskRequest().Body("Write-Output hi").Script("executor", "powershell"));
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  const std::string out = result.value("stdout", "?");
  // The script path is relative, "../tmp/scripting/...", so the script was staged in the scratch
  // system layout rather than the home folder.
  EXPECT_TRUE(std::regex_match(out, std::regex("uid=" + adam.uid() +
                                               " args=-ExecutionPolicy Bypass -NoProfile -file "
                                               "\\.\\./tmp/scripting/scripts[0-9]{1,10}/script\\.ps1\n")))
      << out;
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());
  EXPECT_EQ(result.value("executionContext", "?"), kUserContext);
  // Staging does not look for a user for powershell; the executor does, once.
  EXPECT_EQ(WhoCalls(), 1);
  // This entry shows the executor looked up the user itself instead of receiving one from staging.
  EXPECT_EQ(FindEntries(x.Log(), "No user passed, retrieving current user info").size(), 1u) << x.run.Describe();
  EXPECT_EQ(ModeOf(adam.home() + "/tmp"), -1);
  EXPECT_EQ(scratch_.Mode("tmp/scripting"), 0700);
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

// With the check on, only arguments that name the script file become absolute:
// PowerShell's options stay options for both the check and the script.
TEST_F(UserRunTest, PowershellCheckKeepsItsOptions) {
  ThrowawayUser adam("adam");
  FakeWho({adam.name()});
  // Records the argument count, the first three arguments and the last one for each run.
  scratch_.WriteFile("bin/powershell",
                     "#!/bin/sh\nfor a; do last=$a; done\n"
                     "echo \"uid=$(id -u) n=$# 1=$1 2=$2 3=$3 last=$last\" >> " + scratch_.Path("out/ps-calls") + "\n",
                     0755);
  config_["validateScriptBody"] = true;
  const Exchange x = SendAsUserTask(TaskRequest().Body("Write-Output hi").Script("executor", "powershell"));
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());
  const std::vector<std::string> calls = Lines(scratch_.ReadFile("out/ps-calls"));
  ASSERT_EQ(calls.size(), 2u) << scratch_.ReadFile("out/ps-calls");
  // For the check, the three options come first and the last argument is the user's numeric ID.
  EXPECT_EQ(calls[0], "uid=" + adam.uid() + " n=5 1=-ExecutionPolicy 2=Bypass 3=-NoProfile last=" + adam.uid());
  // For the run, the options are the same and the last argument is the relative script path.
  EXPECT_TRUE(std::regex_match(calls[1], std::regex("uid=" + adam.uid() +
                                                    " n=5 1=-ExecutionPolicy 2=Bypass 3=-NoProfile "
                                                    "last=\\.\\./tmp/scripting/scripts[0-9]{1,10}/script\\.ps1")))
      << calls[1];
}

// A login record in the system's login file, so that the real `who` lists the
// user. Removed (marked dead) at the end of the scope; the file is removed
// again if it did not exist before.
class LoginRecord {
 public:
  explicit LoginRecord(const std::string& user) {
    struct stat st;
    // created_ records whether the login file had to be made, so the destructor removes only a
    // file this object created. O_EXCL makes the creation fail if another process made the file in
    // the meantime.
    created_ = ::stat(_PATH_UTMPX, &st) != 0;
    if (created_) {
      const int fd = ::open(_PATH_UTMPX, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
      if (fd < 0) throw std::runtime_error(std::string("create ") + _PATH_UTMPX + ": " + std::strerror(errno));
      ::close(fd);
    }
    std::memset(&entry_, 0, sizeof entry_);
    entry_.ut_type = USER_PROCESS;
    // The test's own process ID, which stays alive for the whole record lifetime.
    entry_.ut_pid = ::getpid();  // alive for as long as the record is needed
    CopyField(entry_.ut_line, "pts/97");
    CopyField(entry_.ut_id, "qm97");
    CopyField(entry_.ut_user, user);
    CopyField(entry_.ut_host, "10.0.0.97");
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    // Cast to 32 bits to match the record's time fields as declared here.
    entry_.ut_tv.tv_sec = static_cast<int32_t>(now.tv_sec);
    entry_.ut_tv.tv_usec = static_cast<int32_t>(now.tv_usec);
    ::setutxent();
    // setutxent rewinds the file, and pututxline writes the record, replacing one with the same
    // ut_id if present. endutxent closes the file either way before a failure is reported.
    const bool written = ::pututxline(&entry_) != nullptr;
    ::endutxent();
    if (!written) throw std::runtime_error(std::string("pututxline: ") + std::strerror(errno));
  }
  ~LoginRecord() {
    // Rewriting the same ut_id as a dead process, with the user name cleared, removes the login
    // from `who` output without deleting bytes from the file.
    entry_.ut_type = DEAD_PROCESS;
    std::memset(entry_.ut_user, 0, sizeof entry_.ut_user);
    ::setutxent();
    ::pututxline(&entry_);
    ::endutxent();
    if (created_) ::unlink(_PATH_UTMPX);
  }
  LoginRecord(const LoginRecord&) = delete;
  LoginRecord& operator=(const LoginRecord&) = delete;

 private:
  struct utmpx entry_;
  bool created_ = false;
};

TEST_F(UserRunTest, RealLoginRecordIsFoundByTheSystemsWho) {
  ThrowawayUser adam("adam");
  LoginRecord login(adam.name());
  const ProgramRun who = RunProgram({"/usr/bin/who"});
  ASSERT_EQ(who.status, 0) << who.out;
  std::vector<std::string> names;
  // The first whitespace-separated field of each line is the user name, as in the fake `who`
  // lines.
  for (const auto& line : Lines(who.out)) {
    std::istringstream fields(line);
    std::string first;
    if (fields >> first) names.push_back(first);
  }
  ASSERT_NE(std::find(names.begin(), names.end(), adam.name()), names.end()) << "who does not list the record: " << who.out;
  // The plugin is expected to pick the logged-in name that sorts first, as the first test shows
  // with zoe and adam. A real login sorting before the test user would change the expected user,
  // so the test is skipped instead.
  if (*std::min_element(names.begin(), names.end()) != adam.name()) {
    GTEST_SKIP() << "another login on this machine sorts before the test user: " << who.out;
  }

  // An empty RunSpec adds no fake programs, so the plugin runs the system's own `who` and reads
  // the record above.
  const Exchange x = SendWith(
      TaskRequest().Body("id -u; id -G").Script("executionContext", kUserContext).Build(), RunSpec{});
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  EXPECT_EQ(result.value("stdout", "?"), adam.uid() + "\n" + adam.gid() + "\n");
  EXPECT_EQ(result.value("executedBy", "?"), adam.name());
  // The staging base in the real user's home exists with mode 0755, showing the home-folder layout
  // was used.
  EXPECT_EQ(ModeOf(adam.home() + "/tmp/scripting"), 0755);
}

}  // namespace
}  // namespace quillmere::e2e

/*
 * Tests program lookup along a colon-separated search path and the text of errors built from raw
 * wait statuses. The lookup table builds two folders: the first holds a non-executable file and a
 * folder under names the second holds as executables. Each row therefore shows which entries
 * FindProgram passes over. Every not-found row expects the same error text and an empty result.
 * The exit table feeds statuses to ExitError and compares ErrorText, where a clean exit gives the
 * no-error text.
 */
#include "common/process/lookup.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include <gtest/gtest.h>

#include "common/process/exitStatus.h"
#include "testSupport.h"

namespace quillmere::process {
namespace {

using testing::scratchDir;
using testing::writeFile;

TEST(FindProgramTest, SearchPathRules) {
  scratchDir d;
  ASSERT_EQ(::mkdir(d.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(d.file("b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(d.file("a/tool-dir").c_str(), 0755), 0);
  // Mode 0644 makes this entry lose to b's executable one even though a comes first in the path.
  writeFile(d.file("a/tool"), "#!/bin/sh\n", 0644);  // not executable
  writeFile(d.file("b/tool"), "#!/bin/sh\n", 0755);
  writeFile(d.file("b/tool-dir"), "#!/bin/sh\n", 0700);
  writeFile(d.file("a/first"), "#!/bin/sh\n", 0755);
  writeFile(d.file("b/first"), "#!/bin/sh\n", 0755);
  const std::string a = d.file("a");
  const std::string b = d.file("b");

  struct row {
    const char* name;
    std::string program;
    std::string path;
    std::string want;  // empty: not found
  };
  // Names containing a slash come back as given, without checking the file or the path. Bare names
  // are searched only in absolute entries, and an empty name or empty path finds nothing.
  const row rows[] = {
      {"first entry wins", "first", a + ":" + b, a + "/first"},
      {"non-executable file skipped", "tool", a + ":" + b, b + "/tool"},
      {"directory skipped", "tool-dir", a + ":" + b, b + "/tool-dir"},
      {"trailing slash kept single", "tool", b + "/", b + "/tool"},
      {"empty entries skipped", "tool", "::" + b + ":", b + "/tool"},
      {"relative entries skipped", "tool", "relative/dir:.:" + b, b + "/tool"},
      {"name with slash unchanged", "./x/y", "", "./x/y"},
      {"absolute name unchanged even if missing", "/nonexistent/prog", a, "/nonexistent/prog"},
      {"case matters", "TOOL", b, ""},
      {"not in path", "tool", a, ""},
      {"empty path", "tool", "", ""},
      {"empty name", "", b, ""},
  };
  for (const auto& r : rows) {
    auto [got, err] = FindProgram(r.program, r.path);
    if (r.want.empty()) {
      EXPECT_EQ(ErrorText(err), "executable file not found in search path") << r.name;
      EXPECT_EQ(got, "") << r.name;
    } else {
      EXPECT_EQ(err, nullptr) << r.name << ": " << ErrorText(err);
      EXPECT_EQ(got, r.want) << r.name;
    }
  }
}

TEST(FindProgramTest, RelativeEntryDoesNotFindWorkingDirectoryFile) {
  scratchDir d;
  writeFile(d.file("quillmere-local-tool"), "#!/bin/sh\n", 0755);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // Moving into the scratch folder puts an executable exactly where a '.' entry would resolve if
  // relative entries were searched.
  ASSERT_EQ(::chdir(d.path().c_str()), 0);
  auto [got, err] = FindProgram("quillmere-local-tool", ".:");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(ErrorText(err), "executable file not found in search path");
}

TEST(ExitErrorTest, Texts) {
  struct row {
    const char* name;
    int status;
    const char* want;  // "<nil>" for none
  };
  // Wait statuses as the kernel encodes them: exit code in bits 8-15, signal in 0-6,
  // core flag 0x80.
  const row rows[] = {
      {"exit 0", 0x0000, "<nil>"},
      {"exit 1", 0x0100, "exit status 1"},
      {"exit 3", 0x0300, "exit status 3"},
      {"exit 255", 0xff00, "exit status 255"},
      {"SIGKILL", SIGKILL, "signal: killed"},
      {"SIGTERM", SIGTERM, "signal: terminated"},
      {"SIGINT", SIGINT, "signal: interrupt"},
      {"SIGHUP", SIGHUP, "signal: hangup"},
      {"SIGPIPE", SIGPIPE, "signal: broken pipe"},
      {"SIGSEGV with core", SIGSEGV | 0x80, "signal: segmentation fault (core dumped)"},
      {"SIGABRT", SIGABRT, "signal: aborted"},
      {"SIGUSR1", SIGUSR1, "signal: user defined signal 1"},
      {"real-time signal 37", 37, "signal: 37"},
  };
  // A signal with no name, such as 37, prints as its number, and the 0x80 core flag appends "(core
  // dumped)" after the name.
  for (const auto& r : rows) EXPECT_EQ(ErrorText(ExitError(r.status)), r.want) << r.name;
}

}  // namespace
}  // namespace quillmere::process

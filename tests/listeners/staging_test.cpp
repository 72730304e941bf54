/*
 * Tests for the helpers that stage a script for a system-context run. They cover path joining,
 * placeholder replacement, and createScriptArguments, which makes
 * "../tmp/scripting/scripts<digits>" relative to the working directory, picks the interpreter's
 * arguments and names the failing step in its errors. The StagingFolders fixture gives each test a
 * fresh scratch root and works from "<root>/agent", so the relative "../tmp" lands inside that
 * root. It also fixes the mask at 022, so the expected modes do not depend on the caller's mask.
 */
#include "listeners/staging.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace quillmere::listeners {
namespace {

namespace fs = std::filesystem;

// Per the rows, a leading slash on a later part does not reset the path, empty parts vanish, "."
// and doubled slashes collapse, and a leading ".." is kept. A single empty part gives ".".
TEST(Staging, JoinPathNormalises) {
  struct Row {
    std::vector<std::string_view> parts;
    const char* want;
  };
  const Row rows[] = {
      {{"../tmp/scripting"}, "../tmp/scripting"},
      {{"/home/adam", "tmp", "scripting"}, "/home/adam/tmp/scripting"},
      {{"/home/adam/", "/tmp/", "scripting"}, "/home/adam/tmp/scripting"},
      {{"", "tmp", "scripting"}, "tmp/scripting"},
      {{"./a", ".", "b//c"}, "a/b/c"},
      {{""}, "."},
  };
  for (const auto& row : rows) EXPECT_EQ(joinPath(row.parts), row.want) << row.want;
}

TEST(Staging, ReplacesEveryPlaceholder) {
  // Both placeholders are replaced, not just the first one.
  EXPECT_EQ(replaceFileDir("<filedir>a <filedir>b", "/x/"), "/x/a /x/b");
  const std::vector<std::string> in{"-n", "<filedir>script.sh"};
  EXPECT_EQ(replaceFileDirInArgs(in, "d/"), (std::vector<std::string>{"-n", "d/script.sh"}));
  // The argument version returns a new vector and leaves its input untouched.
  EXPECT_EQ(in[1], "<filedir>script.sh");
}

// Runs each test in a scratch root with "<root>/agent" as the working directory.
class StagingFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/staging-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directory(root_ / "agent");
    old_ = fs::current_path();
    fs::current_path(root_ / "agent");
    // The previous mask is kept so TearDown can restore it.
    oldMask_ = ::umask(022);
  }
  // TearDown undoes SetUp in reverse order: mask, then working directory, then the scratch tree.
  void TearDown() override {
    ::umask(oldMask_);
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  static tasking::ScriptPluginInputMessage task(const std::string& executor, const std::string& context = "") {
    tasking::ScriptPluginInputMessage t;
    t.ExecutionID = "e1";
    t.Script.Executor = executor;
    t.Script.Body = "echo hi";
    t.Script.ExecutionContext = context;
    return t;
  }
  // The result keeps the setuid, setgid and sticky bits, so a comparison with 0700 also catches
  // any stray special bit.
  static unsigned modeOf(const fs::path& p) {
    struct stat st;
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }

  fs::path root_;
  fs::path old_;
  mode_t oldMask_ = 0;
};

// Even under mask 022 the system folders come out 0700, and "BASH" maps to "bash", so the executor
// is matched without regard to case. The task folder is "scripts" followed by 1 to 10 decimal
// digits, and the syntax check runs bash -n on the staged file.
TEST_F(StagingFolders, SystemLayoutCreatesPrivateFolders) {
  StagingResult r = createScriptArguments(task("BASH"));
  ASSERT_EQ(r.err, nullptr) << r.err->Error();
  EXPECT_FALSE(r.user.has_value());
  EXPECT_EQ(modeOf(root_ / "tmp"), 0700u);
  EXPECT_EQ(modeOf(root_ / "tmp/scripting"), 0700u);
  const std::string folder = r.folder.path();
  // rfind with a start position of 0 can only match at the front, so this is a prefix test.
  ASSERT_EQ(folder.rfind("../tmp/scripting/scripts", 0), 0u) << folder;
  const std::string digits = folder.substr(std::string("../tmp/scripting/scripts").size());
  EXPECT_FALSE(digits.empty());
  EXPECT_LE(digits.size(), 10u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(r.staged.ScriptFileName, folder + "/script.sh");
  EXPECT_EQ(r.staged.ScriptArguments, std::vector<std::string>{folder + "/script.sh"});
  EXPECT_EQ(r.staged.AbsolutePath, "bash");
  ASSERT_TRUE(r.staged.ValidationScriptArguments.has_value());
  EXPECT_EQ(*r.staged.ValidationScriptArguments, (std::vector<std::string>{"-n", folder + "/script.sh"}));
  EXPECT_EQ(scriptBaseName(r.staged), "script.sh");
}

// Both tasks carry the same ExecutionID "e1", yet their folders differ.
TEST_F(StagingFolders, EachTaskGetsItsOwnFolder) {
  StagingResult a = createScriptArguments(task("bash"));
  StagingResult b = createScriptArguments(task("bash"));
  ASSERT_EQ(a.err, nullptr);
  ASSERT_EQ(b.err, nullptr);
  EXPECT_NE(a.folder.path(), b.folder.path());
}

// PowerShell gets five arguments ending in the script file and a version-query body. Its check has
// four arguments, the last of which reads the script through get-content.
TEST_F(StagingFolders, PowershellUsesTheContextRows) {
  StagingResult sys = createScriptArguments(task("PowerShell"));
  ASSERT_EQ(sys.err, nullptr);
  const std::string p = sys.folder.path() + "/";
  EXPECT_EQ(sys.staged.ScriptArguments,
            (std::vector<std::string>{"-executionpolicy", "unrestricted", "-NonInteractive", "-file", p + "script.ps1"}));
  EXPECT_EQ(sys.staged.OldScriptVersBody, "[string]$PSVersionTable.PSVersion");
  ASSERT_TRUE(sys.staged.ValidationScriptArguments.has_value());
  EXPECT_EQ(sys.staged.ValidationScriptArguments->size(), 4u);
  EXPECT_NE((*sys.staged.ValidationScriptArguments)[3].find("get-content \"" + p + "script.ps1\""), std::string::npos);
  EXPECT_EQ(sys.staged.AbsolutePath, "powershell");
}

// Neither interpreter gets a syntax check or a version body.
TEST_F(StagingFolders, CmdAndCscriptHaveNoSyntaxCheck) {
  for (const char* name : {"cmd", "cscript"}) {
    StagingResult r = createScriptArguments(task(name));
    ASSERT_EQ(r.err, nullptr) << name;
    EXPECT_FALSE(r.staged.ValidationScriptArguments.has_value()) << name;
    EXPECT_TRUE(r.staged.OldScriptVersBody.empty()) << name;
  }
}

// An unknown executor is rejected before any folder is created, so no "tmp" appears under the
// root.
TEST_F(StagingFolders, UnknownInterpreterCreatesNothing) {
  StagingResult r = createScriptArguments(task("python"));
  ASSERT_NE(r.err, nullptr);
  EXPECT_EQ(r.err->Error(), "interpreter not implemented");
  EXPECT_FALSE(fs::exists(root_ / "tmp"));
}

TEST_F(StagingFolders, FolderFailuresNameTheStep) {
  // A dangling link where the parent folder should be: it cannot be created.
  ASSERT_EQ(::symlink((root_ / "nowhere/at/all").c_str(), (root_ / "tmp").c_str()), 0);
  StagingResult r = createScriptArguments(task("bash"));
  ASSERT_NE(r.err, nullptr);
  // Error texts give the failing call, the path and the OS message, then " ; " and the step that
  // failed.
  EXPECT_EQ(r.err->Error(), "mkdir ../tmp: File exists ; error while creating folder");
  // mkdir did not follow the link to create its target.
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));

  // A file where the parent folder should be: the base folder's existence cannot be
  // told, so nothing is created and the task folder fails.
  fs::remove(root_ / "tmp");
  // A regular file now sits where the parent folder should be.
  int fd = ::open((root_ / "tmp").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  r = createScriptArguments(task("bash"));
  ASSERT_NE(r.err, nullptr);
  // Here the failing step is the script's, not the folder's, and the call reported is an open of
  // the base folder.
  EXPECT_EQ(r.err->Error(), "open ../tmp/scripting: Not a directory ; error while creating script");
}

}  // namespace
}  // namespace quillmere::listeners

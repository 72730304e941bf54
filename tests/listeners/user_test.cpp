// Finding the logged-in user, the per-user staging folders, and the pieces of the run
// as that user that do not need a running plugin.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listeners/command_linux.h"
#include "listeners/userlookup.h"
#include "listeners/userstaging.h"

namespace quillmere::listeners {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  // mkdtemp fills in the template through data(), which is writable on a non-const std::string.
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "quillmere-user-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Copying is forbidden, so only one object ever removes the folder.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Plain string joining: rel is appended after "/" without being normalised.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// lstat reports a link's own mode rather than its target's. A missing path gives -1, which never
// equals an expected mode.
int modeOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Any iteration error simply stops the loop, so a missing folder gives an empty list. Sorting
// makes comparisons independent of directory order.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the process's file-creation mask for one scope.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// Puts a folder holding a fake `who` (a shell script printing `output`, ending with
// `status`) alone on PATH for one scope.
class FakeWho {
 public:
  // The output sits inside single quotes and is printed with printf '%s', so the shell adds no
  // newline. The file is made executable for its owner. With install false, the folder placed on
  // PATH is empty, so no `who` can be found. PATH is replaced outright, not extended.
  FakeWho(const std::string& output, int status, bool install = true) {
    if (install) {
      std::ofstream(dir_ / "who") << "#!/bin/sh\nprintf '%s' '" << output << "'\nexit " << status << "\n";
      fs::permissions(dir_ / "who", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    // PATH is copied before setenv replaces it. A missing PATH is kept distinct from an empty one,
    // so the destructor can unset it rather than set it to "".
    const char* old = ::getenv("PATH");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  ~FakeWho() {
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  // Members are destroyed after the destructor body, so PATH is restored before this folder is
  // removed.
  TempDir dir_;
  std::optional<std::string> saved_;
};

// Per the rows, the first blank-separated field of each non-blank line is taken and the smallest
// in byte order wins. Tabs and carriage returns count as separators, and blank or empty output
// gives "". A prefix sorts before its extensions, capitals sort before lowercase letters, and
// bytes above 0x7f sort after ASCII, so bytes compare as unsigned.
TEST(SmallestLoggedInName, FirstFieldsSmallestInByteOrder) {
  struct Row {
    const char* name;
    std::string output;
    std::string want;
  };
  const Row rows[] = {
      {"zoe then adam", "zoe      pts/0        2026-03-09 08:00 (10.0.0.7)\nadam     tty1         2026-03-09 07:59\n",
       "adam"},
      {"nothing", "", ""},
      {"blank lines only", "\n\n   \n\t\n", ""},
      {"blank lines between", "\n\nzoe pts/0\n\n  \nbob pts/1\n\n", "bob"},
      {"sessions of one user", "adam pts/0 x\nadam pts/1 y\nadam tty1 z\n", "adam"},
      {"leading blanks", "   carol  tty2\n", "carol"},
      {"tabs and carriage returns", "zoe\ttty1\r\nmia\tpts/3\r\n", "mia"},
      {"no final line feed", "zoe pts/0", "zoe"},
      {"prefix is smaller", "adam2 pts/0\nadam pts/1\n", "adam"},
      {"capitals sort first", "adam pts/0\nZed pts/1\n", "Zed"},
      {"bytes above 0x7f sort last", "\xc3\xa9mile pts/0\nzoe pts/1\n", "zoe"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(smallestLoggedInName(row.output), row.want) << row.name;
  }
}

// This relies on the host's user database listing root with ID 0 and home "/root".
TEST(LookupUser, FindsRootInTheUserDatabase) {
  auto [u, err] = lookupUser("root");
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(u.Uid, "0");
  EXPECT_EQ(u.Gid, "0");
  EXPECT_EQ(u.Username, "root");
  EXPECT_EQ(u.HomeDir, "/root");
}

// The error text is "unknown user " followed by the name exactly as given, and the returned record
// has an empty Username.
TEST(LookupUser, RefusesUnknownNames) {
  struct Row {
    const char* name;
    std::string user;
    std::string want;
  };
  const Row rows[] = {
      {"missing", "no-such-user-q7", "unknown user no-such-user-q7"},
      {"empty", "", "unknown user "},
      // Looked up as "root" by a C string, this would find another user.
      {"embedded NUL", std::string("root\0x", 6), std::string("unknown user root\0x", 19)},
  };
  for (const auto& row : rows) {
    auto [u, err] = lookupUser(row.user);
    ASSERT_NE(err, nullptr) << row.name;
    EXPECT_EQ(err->Error(), row.want) << row.name;
    EXPECT_EQ(u.Username, "") << row.name;
  }
}

// Both searches run the same `who`. Failures of `who` read the same in both, and a missing program
// is reported as not found in the search path. They differ when no name is found: the temp-dir
// search says "no logged-in user found", while the info search prints a nil error after its
// prefix. For an unknown name, the info search puts "failed to get current user: " in front of the
// lookup error.
TEST(CurrentUser, ErrorTextsOfBothSearches) {
  struct Row {
    const char* name;
    std::string output;
    int status;
    bool install;
    std::string wantForTempDir;
    std::string wantInfo;
  };
  const Row rows[] = {
      {"who fails", "", 1, true, "failed to execute 'who' command: exit status 1",
       "failed to execute 'who' command: exit status 1"},
      {"who missing", "", 0, false,
       "failed to execute 'who' command: start \"who\": executable file not found in search path",
       "failed to execute 'who' command: start \"who\": executable file not found in search path"},
      {"nobody logged in", "\n", 0, true, "no logged-in user found", "failed to get current user: <nil>"},
      {"unknown name", "no-such-user-q7 pts/0\n", 0, true, "unknown user no-such-user-q7",
       "failed to get current user: unknown user no-such-user-q7"},
  };
  for (const auto& row : rows) {
    // A fresh fake per row, whose destructor restores PATH at the end of each iteration.
    FakeWho who(row.output, row.status, row.install);
    auto [u1, err1] = getCurrentUserForTempDir();
    ASSERT_NE(err1, nullptr) << row.name;
    EXPECT_EQ(err1->Error(), row.wantForTempDir) << row.name;
    auto [u2, err2] = getCurrentUserInfo();
    ASSERT_NE(err2, nullptr) << row.name;
    EXPECT_EQ(err2->Error(), row.wantInfo) << row.name;
  }
}

TEST(CurrentUser, ChoosesTheSmallestListedName) {
  // "root" sorts before "zz-no-such-user", so the unknown name is never looked up.
  FakeWho who("zz-no-such-user pts/0\nroot pts/1\nzz-no-such-user pts/2\n", 0);
  // Both functions sit in one initializer list, so they must share a single function-pointer type.
  for (auto search : {getCurrentUserForTempDir, getCurrentUserInfo}) {
    auto [u, err] = search();
    ASSERT_EQ(err, nullptr) << err->Error();
    EXPECT_EQ(u.Username, "root");
    EXPECT_EQ(u.Uid, "0");
    EXPECT_EQ(u.HomeDir, "/root");
  }
}

// Under mask 022 the base folders are 0755, and exactly one task folder appears, named "scripts"
// plus 1 to 10 digits. The folder object also holds descriptors for the task and base folders,
// both close-on-exec.
TEST(UserTaskFolder, CreatesTheBaseFoldersAndAPublicTaskFolder) {
  TempDir home;
  ScopedUmask mask(022);
  auto [folder, err] = makeUserTaskFolder(UserRecord{"1000", "1000", "adam", "", home.path()});
  ASSERT_EQ(err, nullptr) << err->Error();
  ASSERT_TRUE(folder.valid());
  EXPECT_EQ(modeOf(home / "tmp"), 0755);
  EXPECT_EQ(modeOf(home / "tmp/scripting"), 0755);
  const auto names = entries(home / "tmp/scripting");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("scripts[0-9]{1,10}"))) << names[0];
  EXPECT_EQ(folder.path(), home / ("tmp/scripting/" + names[0]));
  EXPECT_EQ(folder.taskName(), names[0]);
  EXPECT_EQ(modeOf(folder.path()), 0755);
  struct stat st;
  ASSERT_EQ(::fstat(folder.taskFd(), &st), 0);
  // The task folder is owned by the process's effective user.
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The descriptors are the folders of the path.
  struct stat byPath;
  ASSERT_EQ(::stat(folder.path().c_str(), &byPath), 0);
  // Equal inode numbers show that the descriptor refers to the very folder the path names.
  EXPECT_EQ(st.st_ino, byPath.st_ino);
  EXPECT_EQ(::fcntl(folder.taskFd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(::fcntl(folder.baseFd(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// Under mask 077 the base folders are reduced to 0700 while the task folder still gets 0755. A
// second call reuses the existing base folders and adds a second, distinct task folder.
TEST(UserTaskFolder, TaskFolderIs0755WhateverTheMaskAndBaseFoldersStay) {
  TempDir home;
  ScopedUmask mask(077);
  auto [first, err] = makeUserTaskFolder(UserRecord{"1000", "1000", "adam", "", home.path()});
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(modeOf(home / "tmp"), 0700);  // creation modes are reduced by the mask
  EXPECT_EQ(modeOf(home / "tmp/scripting"), 0700);
  EXPECT_EQ(modeOf(first.path()), 0755);  // set explicitly
  auto [second, err2] = makeUserTaskFolder(UserRecord{"1000", "1000", "adam", "", home.path()});
  ASSERT_EQ(err2, nullptr) << err2->Error();
  EXPECT_NE(second.path(), first.path());
  EXPECT_EQ(entries(home / "tmp/scripting").size(), 2u);
}

// A missing home folder and its parents are created, with modes reduced by the mask.
TEST(UserTaskFolder, CreatesAMissingHomeFolderWithItsAncestors) {
  TempDir dir;
  ScopedUmask mask(022);
  auto [folder, err] = makeUserTaskFolder(UserRecord{"1000", "1000", "adam", "", dir / "home/adam"});
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(modeOf(dir / "home"), 0755);
  EXPECT_EQ(modeOf(dir / "home/adam/tmp/scripting"), 0755);
}

// An empty home folder means the working directory, so the path comes back relative.
TEST(UserTaskFolder, RelativeHomeFolderGivesARelativePath) {
  TempDir dir;
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  auto [folder, err] = makeUserTaskFolder(UserRecord{"1000", "1000", "adam", "", ""});
  // The working directory is restored before any ASSERT can return early from the test.
  fs::current_path(saved);
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_TRUE(std::regex_match(folder.path(), std::regex("tmp/scripting/scripts[0-9]{1,10}"))) << folder.path();
  EXPECT_EQ(modeOf(dir / folder.path()), 0755);
}

// The user controls the home folder: links planted there must never lead the plugin
// outside it.
TEST(UserTaskFolder, RefusesSymbolicLinksBelowTheHomeFolder) {
  struct Row {
    const char* name;
    // Plain function pointer; the capture-less lambdas below convert to it.
    void (*plant)(const std::string& home, const std::string& outside);
    std::string wantSuffix;
  };
  // Each error ends with the path relative to home, the reason, and " ; error while creating
  // folder".
  const Row rows[] = {
      {"tmp links outside",
       [](const std::string& h, const std::string& o) { fs::create_directory_symlink(o, h + "/tmp"); },
       "tmp: refusing to follow a symbolic link ; error while creating folder"},
      {"tmp/scripting links outside",
       [](const std::string& h, const std::string& o) {
         fs::create_directory(h + "/tmp");
         fs::create_directory_symlink(o, h + "/tmp/scripting");
       },
       "tmp/scripting: refusing to follow a symbolic link ; error while creating folder"},
      {"dangling tmp link to a missing outside folder",
       [](const std::string& h, const std::string& o) { fs::create_directory_symlink(o + "/made", h + "/tmp"); },
       "tmp: refusing to follow a symbolic link ; error while creating folder"},
      {"relative link up and out",
       [](const std::string& h, const std::string&) {
         fs::create_directory(h + "/tmp");
         fs::create_directory_symlink("../..", h + "/tmp/scripting");
       },
       "tmp/scripting: refusing to follow a symbolic link ; error while creating folder"},
      {"tmp is a file",
       [](const std::string& h, const std::string&) { std::ofstream(h + "/tmp") << "x"; },
       "tmp: Not a directory ; error while creating folder"},
  };
  for (const auto& row : rows) {
    TempDir root;
    fs::create_directory(root / "home");
    fs::create_directory(root / "outside");
    const std::string home = root / "home";
    row.plant(home, root / "outside");
    auto [folder, err] = makeUserTaskFolder(UserRecord{"1000", "1000", "adam", "", home});
    ASSERT_NE(err, nullptr) << row.name;
    EXPECT_FALSE(folder.valid()) << row.name;
    const std::string text = err->Error();
    EXPECT_TRUE(text.ends_with(row.wantSuffix)) << row.name << ": " << text;
    // Nothing was made through the links, not even the dangling link's missing "made" target. The
    // root still holds only its two folders.
    EXPECT_TRUE(entries(root / "outside").empty()) << row.name;
    EXPECT_EQ(entries(root.path()), (std::vector<std::string>{"home", "outside"})) << row.name;
  }
}

// Needs root: a user other than the plugin's makes the base folder unwritable.
TEST(UserTaskFolder, TaskFolderFailureNamesTheScript) {
  // Skipped unless the effective user is root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (runs the staging as another user)";
  TempDir home;
  ScopedUmask mask(022);
  // Everyone can search the home folder.
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
  fs::create_directories(home / "tmp/scripting");
  // Mode 0555 lets other users enter "scripting" but not create anything in it.
  ASSERT_EQ(::chmod((home / "tmp/scripting").c_str(), 0555), 0);
  int fds[2];
  // The pipe carries the child's error text to the parent.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // setgid comes before setuid because the group can no longer be changed once the user ID is
  // dropped. A failure exits with 2, which the parent's status check catches. _exit skips the
  // child's exit handlers.
  if (pid == 0) {
    // As nobody: every folder is searchable, but "scripting" is not writable.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto [folder, err] = makeUserTaskFolder(UserRecord{"65534", "65534", "nobody", "", home.path()});
    const std::string text = err ? err->Error() : "no error";
    // The write result is ignored; the parent sees any shortfall as a text mismatch.
    [[maybe_unused]] ssize_t n = ::write(fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent closed its write end above, so read returns 0 once the child exits.
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The task folder's failure names mkdir of "scripts<digits>" relative to the base folder and the
  // step "error while creating script", unlike the base folders' "creating folder".
  EXPECT_TRUE(std::regex_match(text, std::regex("mkdir scripts[0-9]+: Permission denied ; error while creating script")))
      << text;
  // The failed attempt leaves nothing behind.
  EXPECT_TRUE(entries(home / "tmp/scripting").empty());
}

// Per the rows, only plain decimal digits are accepted: no sign, no blanks, and nothing empty.
// Leading zeros are fine and 4294967295 is the largest value. Any longer number, however large, is
// "value out of range", and the label and quoted text start every error.
TEST(ParseID, UnsignedDecimalThatFits32Bits) {
  struct Row {
    std::string text;
    uint32_t want;
    std::string wantErr;
  };
  const Row rows[] = {
      {"0", 0, ""},
      {"1000", 1000, ""},
      {"0042", 42, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", 0, "parsing user ID \"4294967296\": value out of range"},
      {"99999999999999999999999", 0, "parsing user ID \"99999999999999999999999\": value out of range"},
      {"", 0, "parsing user ID \"\": invalid syntax"},
      {"-1", 0, "parsing user ID \"-1\": invalid syntax"},
      {"+1", 0, "parsing user ID \"+1\": invalid syntax"},
      {" 1", 0, "parsing user ID \" 1\": invalid syntax"},
      {"1a", 0, "parsing user ID \"1a\": invalid syntax"},
  };
  for (const auto& row : rows) {
    auto [value, err] = parseID(row.text, "user ID");
    if (row.wantErr.empty()) {
      EXPECT_EQ(err, nullptr) << row.text;
      EXPECT_EQ(value, row.want) << row.text;
    } else {
      ASSERT_NE(err, nullptr) << row.text;
      EXPECT_EQ(err->Error(), row.wantErr) << row.text;
    }
  }
}

// Relative paths are joined to the working directory, then ".", doubled slashes and ".." are
// cleaned. A ".." at the root stays at the root.
TEST(AbsolutePath, ResolvedAgainstTheWorkingDirectoryAndCleaned) {
  TempDir dir;
  fs::create_directories(dir / "agent");
  const fs::path saved = fs::current_path();
  fs::current_path(dir / "agent");
  struct Row {
    std::string path;
    std::string want;
  };
  const Row rows[] = {
      {"../tmp/scripting/scripts12/script.sh", dir / "tmp/scripting/scripts12/script.sh"},
      {"script.sh", dir / "agent/script.sh"},
      {"/home/adam/tmp//scripting/./scripts7/script.sh", "/home/adam/tmp/scripting/scripts7/script.sh"},
      {"/../x", "/x"},
      {"/", "/"},
  };
  for (const auto& row : rows) {
    auto [abs, err] = absolutePath(row.path);
    EXPECT_EQ(err, nullptr) << row.path;
    EXPECT_EQ(abs, row.want) << row.path;
  }
  fs::current_path(saved);
}

// Exactly five entries in a fixed order. Uid fills UID, PATH and LANG are constant, and neither
// Gid nor the display name appears.
TEST(UserEnvironment, ExactlyFiveEntriesInOrder) {
  EXPECT_EQ(userEnvironment(UserRecord{"1001", "1002", "adam", "Adam A", "/home/adam"}),
            (std::vector<std::string>{"USER=adam", "HOME=/home/adam", "UID=1001", "PATH=/usr/local/bin:/usr/bin:/bin",
                                      "LANG=en_US.UTF-8"}));
}

}  // namespace
}  // namespace quillmere::listeners

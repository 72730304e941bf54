// Identity changes and programs executed from open descriptors.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process/process.h"
#include "testSupport.h"

namespace quillmere::process {
namespace {

using testing::noChildLeft;
using testing::scratchDir;
using testing::writeFile;

constexpr Identity kNobody{65534, 65534};

class IdentityTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(noChildLeft()); }
};

TEST_F(IdentityTest, RunsAsUserWithoutSupplementaryGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  // Give the test process supplementary groups, so that their absence is the
  // runner's doing.
  std::vector<gid_t> saved(static_cast<size_t>(::getgroups(0, nullptr)));
  ASSERT_EQ(::getgroups(static_cast<int>(saved.size()), saved.data()), static_cast<int>(saved.size()));
  const gid_t extra[] = {4, 27};
  ASSERT_EQ(::setgroups(2, extra), 0);

  Invocation invocation{"sh", {"-c", "id -u; id -g; id -G; grep ^Groups: /proc/self/status"}};
  invocation.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  invocation.identity = kNobody;
  Result r = process::Run(invocation);
  ASSERT_EQ(::setgroups(saved.size(), saved.data()), 0);

  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
  EXPECT_EQ(r.out, "65534\n65534\n65534\nGroups:\t \n");
  EXPECT_EQ(r.err, "");
}

// How the test process is weakened before it asks for a user identity.
enum class weakening { none, unprivileged, noSetuidCapability };

void weaken(weakening w) {
  if (w == weakening::unprivileged) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
  } else if (w == weakening::noSetuidCapability) {
    // Still uid 0 and allowed to change groups, but no longer allowed to change user:
    // the supplementary groups and group steps succeed and the last one fails.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) _exit(3);
    data[0].effective &= ~(1u << CAP_SETUID);
    data[0].permitted &= ~(1u << CAP_SETUID);
    data[0].inheritable &= ~(1u << CAP_SETUID);
    if (::syscall(SYS_capset, &header, data) != 0) _exit(3);
  }
}

// Runs in a child of the test: weakens it, asks for the program to run as nobody, and
// ends with 0 when the start failed with `want` and nothing was left behind.
void startRefused(weakening w, const std::string& marker, const std::string& want) {
  weaken(w);
  Invocation invocation{"/bin/sh", {"-c", "echo ran > " + marker}};
  invocation.identity = kNobody;
  auto [child, err] = Child::Start(invocation);
  const std::string got = ErrorText(err);
  if (child != nullptr || got != want) {
    std::fprintf(stderr, "got child=%p error \"%s\", want \"%s\"\n", static_cast<void*>(child.get()), got.c_str(),
                 want.c_str());
    std::fflush(stderr);
    _exit(1);
  }
  _exit(noChildLeft() ? 0 : 2);
}

TEST_F(IdentityTest, FailedDropDoesNotRunProgram) {
  scratchDir d;
  // Anyone may write here: a program run despite the failure would leave the marker.
  ASSERT_EQ(::chmod(d.path().c_str(), 0777), 0);
  const std::string marker = d.file("ran");
  struct row {
    const char* name;
    weakening w;
    const char* want;
  };
  std::vector<row> rows;
  if (::geteuid() == 0) {
    rows.push_back(
        {"unprivileged caller", weakening::unprivileged, "start \"/bin/sh\": setgroups: Operation not permitted"});
    rows.push_back(
        {"no setuid capability", weakening::noSetuidCapability, "start \"/bin/sh\": setuid: Operation not permitted"});
  } else {
    rows.push_back({"unprivileged caller", weakening::none, "start \"/bin/sh\": setgroups: Operation not permitted"});
  }
  for (const auto& r : rows) {
    EXPECT_EXIT(startRefused(r.w, marker, r.want), ::testing::ExitedWithCode(0), "") << r.name;
    struct stat st;
    EXPECT_NE(::stat(marker.c_str(), &st), 0) << r.name << ": the program ran";
  }
}

class ProgramFdTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam() && ::geteuid() != 0) GTEST_SKIP() << "changing identity needs root";
  }
  void TearDown() override { EXPECT_TRUE(noChildLeft()); }
  Result run(Invocation invocation) {
    if (GetParam()) invocation.identity = kNobody;
    return process::Run(invocation);
  }
  // The user the program should run as.
  std::string uidText() const { return GetParam() ? "65534" : std::to_string(::geteuid()); }
};

INSTANTIATE_TEST_SUITE_P(AsCallerOrUser, ProgramFdTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "AsNobody" : "AsCaller"; });

TEST_P(ProgramFdTest, BinaryFromDescriptor) {
  uniqueFd fd(::open("/usr/bin/sh", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  // The name given is only argv[0]: nothing called this is looked up.
  Invocation invocation{"quillmere-not-on-path", {"-c", "echo \"$0\" $(id -u); ls /proc/$$/fd"}};
  invocation.programFd = fd.get();
  Result r = run(invocation);
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
  EXPECT_EQ(r.out, "quillmere-not-on-path " + uidText() + "\n0\n1\n2\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(ProgramFdTest, ScriptFromDescriptor) {
  scratchDir d;
  // The folder admits only root: the interpreter still opens the script through its
  // descriptor, which checks the file's own permissions only.
  writeFile(d.file("script"), "#!/bin/sh\necho \"$0\" \"$@\" $(id -u)\n", 0755);
  uniqueFd fd(::open(d.file("script").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  Invocation invocation{"script", {"a b", "c"}};
  invocation.programFd = fd.get();
  Result r = run(invocation);
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
  EXPECT_EQ(r.out, "/dev/fd/3 a b c " + uidText() + "\n");
  EXPECT_EQ(r.err, "");

  // With a passed descriptor at 3, the script sits at 4.
  uniqueFd data(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  invocation.passFd = data.get();
  r = run(invocation);
  EXPECT_EQ(r.out, "/dev/fd/4 a b c " + uidText() + "\n");
}

TEST_P(ProgramFdTest, ScriptPassedToInterpreter) {
  scratchDir d;
  writeFile(d.file("script"), "echo \"$0\" \"$1\" $(id -u)\n", 0644);
  uniqueFd fd(::open(d.file("script").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.valid());
  Invocation invocation{"sh", {"/dev/fd/3", "arg"}};
  invocation.passFd = fd.get();
  Result r = run(invocation);
  EXPECT_EQ(r.exitErr, nullptr) << ErrorText(r.exitErr);
  EXPECT_EQ(r.out, "/dev/fd/3 arg " + uidText() + "\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace quillmere::process

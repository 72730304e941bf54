/*
 * Checks how Create dispatches a command line. By default it hands every argument after argument 0
 * to the action, while the Version command, the help and version options and unknown options are
 * handled without running the action. Each case runs Create against a capturedOutput pipe. It then
 * checks the returned error, whether the action ran, the arguments the action saw and the text
 * written to the pipe's write end.
 */
#include "common/app/action.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/app/testio.h"

namespace quillmere::app {
namespace {

// Runs Create on `args` (argument 0 included) with a recording action.
struct runResult {
  // Create's return value, nullptr when it succeeded.
  error err;
  // Stays false unless Create invoked the action, so a test can tell the action apart from the
  // built-in commands.
  bool actionRan = false;
  std::vector<std::string> actionArgs;
  std::string output;
};

// actionError is what the recording action returns, so a test can check that Create hands the
// action's error back.
runResult runCreate(std::vector<const char*> args, error actionError = nullptr) {
  runResult r;
  capturedOutput out;
  r.err = Create(
      [&](const std::vector<std::string>& a) {
        r.actionRan = true;
        r.actionArgs = a;
        return actionError;
      },
      static_cast<int>(args.size()), args.data(), out.fd());
  // Text closes the write end before reading, so the read stops at end of file instead of waiting
  // for more output.
  r.output = out.Text();
  return r;
}

TEST(CreateTest, DefaultActionGetsThePositionalArguments) {
  struct row {
    const char* name;
    std::vector<const char*> args;
    std::vector<std::string> want;
  };
  // Each row gives argv with argument 0 and the vector the action should get, which is argv minus
  // its first element. Dash words after the first argument, such as --verbose and -h, are passed
  // through, and lower-case version is not the Version command.
  const row rows[] = {
      {"none", {"quillmere"}, {}},
      {"config path", {"quillmere", "cfg.json"}, {"cfg.json"}},
      {"config and log path", {"quillmere", "cfg.json", "plugin.log"}, {"cfg.json", "plugin.log"}},
      {"empty config path", {"quillmere", "", "plugin.log"}, {"", "plugin.log"}},
      {"options after the first argument are passed on",
       {"quillmere", "cfg.json", "--verbose", "-h", "Version"},
       {"cfg.json", "--verbose", "-h", "Version"}},
      {"many arguments", {"quillmere", "a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {"a lone dash is an argument", {"quillmere", "-"}, {"-"}},
      {"lower-case version is no command", {"quillmere", "version"}, {"version"}},
  };
  for (const row& r : rows) {
    const runResult got = runCreate(r.args);
    EXPECT_EQ(got.err, nullptr) << r.name << ": " << ErrorText(got.err);
    EXPECT_TRUE(got.actionRan) << r.name;
    EXPECT_EQ(got.actionArgs, r.want) << r.name;
    // The default path writes nothing to the output descriptor.
    EXPECT_EQ(got.output, "") << r.name;
  }
}

TEST(CreateTest, ActionErrorIsReturned) {
  const runResult got = runCreate({"quillmere", "cfg.json"}, NewError("config missing"));
  ASSERT_NE(got.err, nullptr);
  EXPECT_EQ(got.err->Error(), "config missing");
}

TEST(CreateTest, VersionCommandWritesTheRecordAndEndsTheOutput) {
  capturedOutput out;
  bool actionRan = false;
  const char* args[] = {"quillmere", "Version"};
  // Create is called directly rather than through runCreate, so the write end is not closed by the
  // test before reading.
  const error err = Create(
      [&](const std::vector<std::string>&) {
        actionRan = true;
        return error();
      },
      2, args, out.fd());
  EXPECT_EQ(err, nullptr) << ErrorText(err);
  EXPECT_FALSE(actionRan);
  // The descriptor number is still open here; reading ends only because the command
  // ended the output.
  const std::string text = out.TextWithoutClosing();
  // rfind at position 0 is a prefix test: the record must begin with these fields in this order.
  EXPECT_EQ(text.rfind(R"({"name":"quillmere","file_version":"1.0.1166.0","product_version":"1.0.1166",)", 0), 0u)
      << text;
  EXPECT_NE(text.find(R"("compiled_on":"2026-03-09T08:00:35Z","running_since":")"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '}');
}

TEST(CreateTest, VersionCommandRefusesArguments) {
  const runResult got = runCreate({"quillmere", "Version", "--foo"});
  ASSERT_NE(got.err, nullptr);
  EXPECT_EQ(got.err->Error(), "The following argument was not expected: --foo");
  EXPECT_FALSE(got.actionRan);
}

TEST(CreateTest, HelpAndVersionOptions) {
  // Both spellings of the help option must print usage text holding every listed part and must not
  // run the action.
  for (const char* flag : {"-h", "--help"}) {
    const runResult got = runCreate({"quillmere", flag});
    EXPECT_EQ(got.err, nullptr) << flag;
    EXPECT_FALSE(got.actionRan) << flag;
    for (const char* part : {"quillmere", "Ondrelle", "Version", "Binary Version Information", "--version",
                             "Compiled: 2026-03-09 08:00:35 +0000 UTC", "Copyright (c) 2026 the quillmere authors"}) {
      EXPECT_NE(got.output.find(part), std::string::npos) << flag << " lacks " << part << ":\n" << got.output;
    }
  }
  const runResult got = runCreate({"quillmere", "--version"});
  EXPECT_EQ(got.err, nullptr);
  EXPECT_FALSE(got.actionRan);
  // --version prints only the product version and a newline, unlike the JSON record of the Version
  // command.
  EXPECT_EQ(got.output, "1.0.1166\n");
}

TEST(CreateTest, UnknownOptionIsRefusedWithUsage) {
  struct row {
    std::vector<const char*> args;
    const char* want;
  };
  // An unknown option is refused whether it stands alone, comes before a positional argument or
  // looks like a dashed file name. The message appears both in the error and in the printed usage.
  const row rows[] = {
      {{"quillmere", "--foo"}, "The following argument was not expected: --foo"},
      {{"quillmere", "-x", "cfg.json"}, "The following argument was not expected: -x"},
      {{"quillmere", "-config.json"}, "The following argument was not expected: -config.json"},
  };
  for (const row& r : rows) {
    const runResult got = runCreate(r.args);
    ASSERT_NE(got.err, nullptr) << r.args[1];
    EXPECT_NE(got.err->Error().find(r.want), std::string::npos) << got.err->Error();
    EXPECT_FALSE(got.actionRan) << r.args[1];
    EXPECT_NE(got.output.find(r.want), std::string::npos) << got.output;
    EXPECT_NE(got.output.find("Binary Version Information"), std::string::npos) << got.output;
  }
}

}  // namespace
}  // namespace quillmere::app

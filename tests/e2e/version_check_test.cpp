// The interpreter version check through the binary, with the machine's bash
// (major version 5) and with small fake interpreters placed first in the
// search path for the interpreters this machine does not have.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

// Checks the result of a task whose version check failed: answered as a
// regular result of category "Execution_Error", the script not run.
void ExpectVersionCheckFailed(const Exchange& x, const ScratchRoot& scratch,
                              const std::string& context) {
  // An ASSERT in a void helper returns only from this helper, so the calling test keeps running
  // after it. The field checks below are skipped here because they would read a result that is not
  // there.
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().status, 200);
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Failed");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Error");
  EXPECT_EQ(result.value("executionContext", "?"), context);
  // The failed check leaves "executedBy" empty, unlike the "System" reported by a run that passes.
  EXPECT_EQ(result.value("executedBy", "?"), "");
  EXPECT_NE(result.value("stderr", "?"), "");
  // Each script sent through this helper touches "../ran" when it actually runs: the task body in
  // MissingInterpreterTest, and the fake interpreter's fallback branch. Finding "ran" in the
  // scratch root therefore means the check did not stop the run.
  EXPECT_FALSE(scratch.Exists("ran")) << "the script ran";
  // The trailing blank is part of the searched text; the run's description is printed to help when
  // no such log entry is found.
  EXPECT_FALSE(FindEntries(x.Log(), "ErrorversionComparison ").empty()) << x.run.Describe();
}

// One bash run: the executor as the task spells it, the major version the script claims to be
// tested on, and the expected stdout.
struct BashVersionCase {
  const char* name;
  const char* executor;
  int tested;
  const char* stdout_pattern;  // regular expression over the whole stdout
};

class BashVersionTest : public PluginTest, public ::testing::WithParamInterface<BashVersionCase> {};

// The machine's bash is major 5. A tested version below 5, including -1, gives a warning line
// before the script's "hi", while 5, 6 and 0 give only "hi"; 0 means no version check at all.
TEST_P(BashVersionTest, PassesWithOrWithoutWarning) {
  const BashVersionCase& c = GetParam();
  const Exchange x = Send(
      TaskRequest().Script("executor", c.executor).Script("executorVersion", c.tested).Build());
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  EXPECT_EQ(result.value("executedBy", "?"), "System");
  const std::string out = result.value("stdout", "?");
  // regex_match must cover the whole string, so each pattern ends with the script's "\n" and
  // escapes every literal dot. The installed version is matched as 5.<digits>.<digits>, so any
  // bash 5 release passes.
  EXPECT_TRUE(std::regex_match(out, std::regex(c.stdout_pattern))) << out;
}

// The last argument names each instance after its name field, so names must be unique identifiers.
// "CapitalsWithoutCheck" passes only because version 0 skips the check that "BASH" fails in
// MissingInterpreterTest.
INSTANTIATE_TEST_SUITE_P(
    Versions, BashVersionTest,
    ::testing::Values(
        BashVersionCase{"Older", "bash", 4,
                        "WARNING: this script was tested on bash 4\\.x\\. The installed version is "
                        "5\\.[0-9]+\\.[0-9]+\nhi\n"},
        BashVersionCase{"Negative", "bash", -1,
                        "WARNING: this script was tested on bash -1\\.x\\. The installed version is "
                        "5\\.[0-9]+\\.[0-9]+\nhi\n"},
        BashVersionCase{"Same", "bash", 5, "hi\n"},
        BashVersionCase{"Newer", "bash", 6, "hi\n"},
        BashVersionCase{"NoCheck", "bash", 0, "hi\n"},
        BashVersionCase{"CapitalsWithoutCheck", "BASH", 0, "hi\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Interpreters that are not found under the name the task spells.
struct MissingInterpreterCase {
  const char* name;
  const char* executor;
  const char* context;
};

class MissingInterpreterTest : public PluginTest,
                               public ::testing::WithParamInterface<MissingInterpreterCase> {};

// Version 5 forces a check, and none of the listed executor names is found on this machine, so the
// check fails. The body would create "../ran" if it ever ran, and the empty-context case shows the
// result echoes the context as sent.
TEST_P(MissingInterpreterTest, FailsTheVersionCheck) {
  const MissingInterpreterCase& c = GetParam();
  const Exchange x = Send(TaskRequest()
                              .Body("touch ../ran")
                              .Script("executor", c.executor)
                              .Script("executorVersion", 5)
                              .Script("executionContext", c.context)
                              .Build());
  ExpectVersionCheckFailed(x, scratch_, c.context);
  // Nothing runs, so stdout stays empty.
  EXPECT_EQ(x.Result().value("stdout", "?"), "");
  // The task's working folder is removed even when the check fails.
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Interpreters, MissingInterpreterTest,
    ::testing::Values(MissingInterpreterCase{"BashInCapitals", "BASH", "System"},
                      MissingInterpreterCase{"BashInCapitalsEmptyContext", "BASH", ""},
                      MissingInterpreterCase{"Cmd", "cmd", "System"},
                      MissingInterpreterCase{"Cscript", "cscript", "System"},
                      MissingInterpreterCase{"Powershell", "powershell", "System"}),
    [](const auto& info) { return std::string(info.param.name); });

// A fake interpreter: answers the version scripts with fixed texts and
// otherwise prints its arguments (the script file by its last element) and
// the script body.
std::string FakeInterpreter(const std::string& major_reply, const std::string& full_reply,
                            const std::string& stderr_reply = "") {
  // The script file is the last argument ("${!#}"). A body equal to the PowerShell major-version
  // script, or starting with "WScript.Echo", gets major_reply plus stderr_reply on stderr; the
  // full PSVersion script gets full_reply; anything else is run as the task. Replies are spliced
  // into single-quoted printf formats, so "\\n" reaches printf as \n and a reply must hold no
  // single quote or percent sign. The task branch cuts the script's full path to its file name, so
  // expected outputs do not depend on the temporary folder.
  return "#!/bin/bash\n"
         "file=\"${!#}\"\n"
         "body=\"$(cat \"$file\")\"\n"
         "case \"$body\" in\n"
         "  '[string]$PSVersionTable.PSVersion.Major'|WScript.Echo*)\n"
         "    printf '" + major_reply + "'; printf '" + stderr_reply + "' >&2 ;;\n"
         "  '[string]$PSVersionTable.PSVersion')\n"
         "    printf '" + full_reply + "' ;;\n"
         "  *)\n"
         "    args=(\"$@\"); args[$#-1]=\"${file##*/}\"\n"
         "    echo \"args: ${args[*]}\"; echo \"body: $body\"; touch ../ran ;;\n"
         "esac\n";
}

// Each test installs fakes into "<scratch>/bin", and SendTask puts that folder first in the search
// path, so a fake shadows any interpreter of the same name.
class FakeInterpreterTest : public PluginTest {
 protected:
  // Installs the fake under each name in "<root>/bin".
  void Install(const std::string& script, std::initializer_list<const char*> names) {
    // Creating the folder only when it is missing lets Install be called more than once in one
    // test.
    if (!scratch_.Exists("bin")) scratch_.MakeDir("bin");
    // Mode 0755 makes each fake executable by the plugin.
    for (const char* name : names) scratch_.WriteFile(std::string("bin/") + name, script, 0755);
  }
  Exchange SendTask(const std::string& executor, int tested) {
    RunSpec invocation;
    invocation.path_prefix = {scratch_.Path("bin")};
    return SendWith(TaskRequest()
                        .Body("Write-Output hi")
                        .Script("executor", executor)
                        .Script("executorVersion", tested)
                        .Build(),
                    invocation);
  }
};

// Tested version 5 is below the installed major 7, so the warning line comes before the fake's
// echo. The echoed arguments show how the plugin starts PowerShell with the script file.
TEST_F(FakeInterpreterTest, PowerShellRetriesWithTheOlderVersionScript) {
  // The major-version script prints a bare number with a line end, which does
  // not parse; the older script prints the dotted version, which does.
  Install(FakeInterpreter("7\\n", "7.2.1\\n"), {"powershell", "PowerShell"});
  const Exchange x = SendTask("PowerShell", 5);
  ASSERT_TRUE(x.Answered());
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success") << result.dump();
  EXPECT_EQ(result.value("stdout", "?"),
            "WARNING: this script was tested on PowerShell 5.x. The installed version is 7.2.1\n"
            "args: -executionpolicy unrestricted -NonInteractive -file script.ps1\n"
            "body: Write-Output hi\n");
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  EXPECT_EQ(result.value("executedBy", "?"), "System");
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

// The same fake with tested version 7: the version found, 7.2.1, has the tested major, so no
// warning line appears.
TEST_F(FakeInterpreterTest, PowerShellOfTheTestedVersionRunsWithoutWarning) {
  Install(FakeInterpreter("7\\n", "7.2.1\\n"), {"powershell"});
  const Exchange x = SendTask("powershell", 7);
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("stdout", "?"),
            "args: -executionpolicy unrestricted -NonInteractive -file script.ps1\n"
            "body: Write-Output hi\n");
}

// "seven" parses from neither script, so the check fails with the plugin's fixed stderr text
// instead of the fake's output.
TEST_F(FakeInterpreterTest, PowerShellFailsWhenBothVersionScriptsFail) {
  Install(FakeInterpreter("seven\\n", "seven\\n"), {"powershell"});
  const Exchange x = SendTask("powershell", 5);
  ExpectVersionCheckFailed(x, scratch_, "System");
  EXPECT_EQ(x.Result().value("stderr", "?"), "could not fetch version while script execution");
}

// The cscript version script gets an empty reply, which fails the same way as an unparsable one.
TEST_F(FakeInterpreterTest, EmptyVersionOutputFails) {
  Install(FakeInterpreter("", ""), {"cscript"});
  const Exchange x = SendTask("cscript", 5);
  ExpectVersionCheckFailed(x, scratch_, "System");
  EXPECT_EQ(x.Result().value("stderr", "?"), "could not fetch version while script execution");
}

// Any stderr from the version run fails the check, even with a version on stdout. The result then
// carries that run's own stdout and stderr.
TEST_F(FakeInterpreterTest, VersionRunWritingToStderrFails) {
  Install(FakeInterpreter("5.7\\n", "", "version trouble\\n"), {"cscript"});
  const Exchange x = SendTask("cscript", 5);
  ExpectVersionCheckFailed(x, scratch_, "System");
  EXPECT_EQ(x.Result().value("stderr", "?"), "version trouble\n");
  EXPECT_EQ(x.Result().value("stdout", "?"), "5.7\n");
}

// "5.812.10240" has major 5, the tested version, so the script runs without a warning. The echoed
// arguments show cscript started with "/Nologo" and the script file.
TEST_F(FakeInterpreterTest, CscriptPassingTheCheckRunsTheScript) {
  Install(FakeInterpreter("5.812.10240\\n", ""), {"cscript"});
  const Exchange x = SendTask("cscript", 5);
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.Result().value("status", "?"), "Success");
  EXPECT_EQ(x.Result().value("stdout", "?"), "args: /Nologo script.vbs\nbody: Write-Output hi\n");
}

}  // namespace
}  // namespace quillmere::e2e

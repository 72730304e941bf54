/*
 * Checks the fixed interpreter table returned by Executors() and the per-context argument tables
 * for PowerShell and bash, whose entries use the <filedir> placeholder, and how an Executor prints
 * with format::Sprintf.
 */
#include "model/executorsList.h"

#include <gtest/gtest.h>

#include "common/format/format.h"

namespace quillmere::model {
namespace {

using Args = std::vector<std::string>;

TEST(Executors, RowsAsTheInterpretersNeedThem) {
  const auto& t = Executors();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t.at("bash").ScriptFileName, "<filedir>script.sh");
  EXPECT_EQ(t.at("bash").ScriptArguments, Args{"<filedir>script.sh"});
  EXPECT_EQ(t.at("bash").ScriptVersBody, "echo $BASH_VERSION | awk -F\\( '{print $1}'");
  // bash has no validation arguments at all, while cmd below has them present but empty; the two
  // states differ.
  EXPECT_FALSE(t.at("bash").ValidationScriptArguments.has_value());
  EXPECT_EQ(t.at("cmd").ScriptArguments, (Args{"/c", "<filedir>script.cmd"}));
  EXPECT_EQ(t.at("cmd").ScriptVersBody,
            "@echo off\nfor /f \"tokens=4 delims=[] \" %%i in ('ver') do @echo %%i");
  ASSERT_TRUE(t.at("cmd").ValidationScriptArguments.has_value());
  EXPECT_TRUE(t.at("cmd").ValidationScriptArguments->empty());
  EXPECT_EQ(t.at("cscript").ScriptArguments, (Args{"/Nologo", "<filedir>script.vbs"}));
  EXPECT_EQ(t.at("powershell").OldScriptVersBody, "[string]$PSVersionTable.PSVersion");
  EXPECT_TRUE(t.at("powershell").ScriptArguments.empty());
  // No row fixes an interpreter path; AbsolutePath starts empty in every entry.
  for (const auto& [name, row] : t) EXPECT_EQ(row.AbsolutePath, "") << name;
}

TEST(Executors, ContextTables) {
  EXPECT_EQ(PowershellScriptArguments().at("System"),
            (Args{"-executionpolicy", "unrestricted", "-NonInteractive", "-file", "<filedir>script.ps1"}));
  EXPECT_EQ(PowershellScriptArguments().at("Current Logged In User"),
            (Args{"-ExecutionPolicy", "Bypass", "-NoProfile", "-file", "<filedir>script.ps1"}));
  const auto& check = PowershellValidationArguments().at("System");
  // The System validation arguments are four items, the last a script text that loads the file and
  // builds a script block from it.
  ASSERT_EQ(check.size(), 4u);
  EXPECT_EQ(check[3],
            "$contents = get-content \"<filedir>script.ps1\"\n\t\t$contents = [string]::Join([Environment]::NewLine, "
            "$contents)\n\t\t[void]$ExecutionContext.InvokeCommand.NewScriptBlock($contents)");
  EXPECT_EQ(BashValidationArguments().at("System"), (Args{"-n", "<filedir>script.sh"}));
}

TEST(Executors, PrintsAsARecord) {
  Executor e{"f", {"a", "b"}, "v", "", std::nullopt, "bash"};
  // %v prints fields in declaration order, so the empty OldScriptVersBody leaves two spaces and
  // the absent validation arguments print as <nil>; %+v adds the field names.
  EXPECT_EQ(format::Sprintf("%v", e), "{f [a b] v  <nil> bash}");
  EXPECT_EQ(format::Sprintf("%+v", e),
            "{ScriptFileName:f ScriptArguments:[a b] ScriptVersBody:v OldScriptVersBody: "
            "ValidationScriptArguments:<nil> AbsolutePath:bash}");
}

}  // namespace
}  // namespace quillmere::model

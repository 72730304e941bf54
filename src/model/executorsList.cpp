/*
 * Holds the interpreter tables as function-local statics built on first call, plus a formatter for
 * an Executor row. Rows list their values in the struct's field order: script file, script
 * arguments, version script, old version script, validation arguments, absolute path.
 */
#include "model/executorsList.h"

#include "common/format/format.h"

namespace quillmere::model {
namespace {

// PowerShell command text that reads the staged script.ps1, joins its lines and parses them into a
// script block without running it, discarding the result.
const char kPsCompile[] =
    "$contents = get-content \"<filedir>script.ps1\"\n"
    "\t\t$contents = [string]::Join([Environment]::NewLine, $contents)\n"
    "\t\t[void]$ExecutionContext.InvokeCommand.NewScriptBlock($contents)";

}  // namespace

void formatValue(std::string& out, const Executor& e, bool plus) {
  format::Record r(out, plus);
  r.Field("ScriptFileName", e.ScriptFileName)
      .Field("ScriptArguments", e.ScriptArguments)
      .Field("ScriptVersBody", e.ScriptVersBody)
      .Field("OldScriptVersBody", e.OldScriptVersBody)
      .Field("ValidationScriptArguments", e.ValidationScriptArguments)
      .Field("AbsolutePath", e.AbsolutePath);
}

const std::map<std::string, Executor>& Executors() {
  // PowerShell's row has no script arguments and no validation arguments of its own; its
  // per-context arguments are in the tables below. The cmd and cscript rows carry an empty
  // validation list, which differs from an absent one. The bash version script cuts the version at
  // "(", so 5.1.16(1)-release prints 5.1.16.
  static const std::map<std::string, Executor> table = {
      {"powershell",
       {"<filedir>script.ps1", {}, "[string]$PSVersionTable.PSVersion.Major", "[string]$PSVersionTable.PSVersion",
        std::nullopt, ""}},
      {"cmd",
       {"<filedir>script.cmd",
        {"/c", "<filedir>script.cmd"},
        "@echo off\nfor /f \"tokens=4 delims=[] \" %%i in ('ver') do @echo %%i",
        "",
        std::vector<std::string>{},
        ""}},
      {"bash", {"<filedir>script.sh", {"<filedir>script.sh"}, "echo $BASH_VERSION | awk -F\\( '{print $1}'", "",
                std::nullopt, ""}},
      {"cscript",
       {"<filedir>script.vbs",
        {"/Nologo", "<filedir>script.vbs"},
        "WScript.Echo(ScriptEngineMajorVersion & \".\" & ScriptEngineMinorVersion & \".\" & ScriptEngineBuildVersion)",
        "",
        std::vector<std::string>{},
        ""}},
  };
  return table;
}

const ContextArguments& PowershellScriptArguments() {
  static const ContextArguments table = {
      {"System", {"-executionpolicy", "unrestricted", "-NonInteractive", "-file", "<filedir>script.ps1"}},
      {"Current Logged In User", {"-ExecutionPolicy", "Bypass", "-NoProfile", "-file", "<filedir>script.ps1"}},
  };
  return table;
}

const ContextArguments& PowershellValidationArguments() {
  static const ContextArguments table = {
      {"System", {"-executionpolicy", "unrestricted", "-NonInteractive", kPsCompile}},
      {"Current Logged In User", {"-ExecutionPolicy", "Bypass", "-NoProfile", kPsCompile}},
  };
  return table;
}

const ContextArguments& BashValidationArguments() {
  static const ContextArguments table = {
      {"System", {"-n", "<filedir>script.sh"}},
      {"Current Logged In User", {"launchctl", "asuser", "bash", "-n", "<filedir>script.sh"}},
  };
  return table;
}

}  // namespace quillmere::model

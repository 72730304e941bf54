// The interpreter tables: one `Executor` row per known interpreter, and the
// per-context argument tables of PowerShell and bash. Built once, read-only, safe to
// read from any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::model {

// The placeholder that staging replaces by the task folder followed by "/".
inline constexpr const char* kFileDirPlaceholder = "<filedir>";

struct Executor {
  std::string ScriptFileName;
  std::vector<std::string> ScriptArguments;
  std::string ScriptVersBody;
  std::string OldScriptVersBody;
  std::optional<std::vector<std::string>> ValidationScriptArguments;  // absent: no syntax check
  std::string AbsolutePath;
};

// %v / %+v forms of the record.
void formatValue(std::string& out, const Executor& e, bool withFieldNames);

using ContextArguments = std::map<std::string, std::vector<std::string>>;

// Interpreter name (lower case) -> row.
const std::map<std::string, Executor>& Executors();
// Execution context -> arguments.
const ContextArguments& PowershellScriptArguments();
const ContextArguments& PowershellValidationArguments();
const ContextArguments& BashValidationArguments();

}  // namespace quillmere::model

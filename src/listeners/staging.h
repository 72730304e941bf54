// Script staging: a fresh task folder per task, the staged interpreter record whose
// paths point into it, and the user record of the per-user layout.
//
// System layout: base folder "../tmp/scripting" relative to the working directory,
// folders 0700. Per-user layout (a bash task for "Current Logged In User" with a user
// found): the user's home folder joined with "tmp/scripting", folders 0755, task
// folder set to exactly 0755. Task folders are "scripts" plus a random decimal number,
// created exclusively; a name that exists is never reused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/errors/error.h"
#include "listeners/folder.h"
#include "model/executorsList.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

// The logged-in user: IDs as decimal text, user name, display name, home folder.
struct UserRecord {
  std::string Uid;
  std::string Gid;
  std::string Username;
  std::string Name;
  std::string HomeDir;
};
void formatValue(std::string& out, const UserRecord& u, bool withFieldNames);

// The system layout's base folder, relative to the plugin's working directory.
inline constexpr const char* kSystemBaseFolder = "../tmp/scripting";

struct StagingResult {
  model::Executor staged;
  StagedFolder folder;             // the task folder, held open
  std::optional<UserRecord> user;  // present in the per-user layout only
  error err;
};

// A staged task: the staged record and its folder, held open.
struct StagedTask {
  model::Executor executor;
  StagedFolder folder;
};

// Makes a fresh task folder in the system layout's base folder (creating the base
// folder when missing). Errors carry the staging suffixes.
[[nodiscard]] std::pair<StagedFolder, error> stageSystemFolder();

// The script file's name inside the task folder (the last element of the staged
// `ScriptFileName`).
std::string scriptBaseName(const model::Executor& staged);

// A task whose context is exactly "Current Logged In User" and whose interpreter is
// bash in any letter case.
bool isUserBashTask(const tasking::ScriptPluginInputMessage& task);

// Stages `task`: the interpreter row, the layout, the base and task folders, the
// staged record. On error nothing needs removing.
[[nodiscard]] StagingResult createScriptArguments(const tasking::ScriptPluginInputMessage& task);

// A new list with every "<filedir>" of every element replaced by `prefix`.
std::vector<std::string> replaceFileDirInArgs(const std::vector<std::string>& args, std::string_view prefix);

// Every "<filedir>" of `text` replaced by `prefix`.
std::string replaceFileDir(std::string_view text, std::string_view prefix);

// Joins parts with "/" and normalises the result (empty and "." parts skipped).
std::string joinPath(const std::vector<std::string_view>& parts);

}  // namespace quillmere::listeners

namespace quillmere::listeners {

// Creates a new task folder "scripts<random>" inside the open base folder, exclusively
// with `mode`, drawing a new number on collision. Returns the folder's name.
[[nodiscard]] std::pair<std::string, error> makeTaskFolderAt(int baseFd, unsigned mode);

}  // namespace quillmere::listeners

// Running a staged script as the user logged in at the machine.
//
// The user is the one staging chose, or else the one `getCurrentUserInfo` finds. The
// syntax check and the script run under that user's user and group ID with no
// supplementary groups (dropped by the process runner, which never starts a program
// whose drop failed), with exactly the environment
//   USER=<name> HOME=<home> UID=<uid> PATH=/usr/local/bin:/usr/bin:/bin LANG=en_US.UTF-8
// (nothing of the plugin's own environment), in the plugin's working directory. The
// interpreter is still found through the plugin's own search path. The wait-time,
// deadline, kill and outcome rules are those of the System run (listeners/run.h).
//
// Called on the handler's thread; each run starts and waits for its own worker.
// Nothing here keeps state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/errors/error.h"
#include "common/plugin/protocol/model.h"
#include "common/timeutil/duration.h"
#include "common/timeutil/timeutil.h"
#include "listeners/command.h"
#include "listeners/outcome.h"
#include "listeners/staging.h"
#include "model/executorsList.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

// The standard-error text and error of a run for which no user was found.
inline constexpr const char* kNoUserLoggedIn = "No user was logged in during task execution";

// Runs the task as `user`, or as the user `getCurrentUserInfo` finds when none is
// given, and answers with what result building returns. When no user can be found
// nothing is run and the answer is "Failed" with kNoUserLoggedIn, category
// "Execution_Completed" and an empty "executedBy".
[[nodiscard]] std::pair<protocol::Response, error> FindLoggedInUserAndExecuteScript(
    const Command& cmd, const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
    timeutil::Duration budget, std::string_view versionWarning, timeutil::Time start,
    const std::optional<UserRecord>& user);

// The run of the staged script as `user` under `budget`: the System run with the
// user's identity and environment. When the syntax check runs, the script path is made
// absolute against the working directory where it stands as the check's second
// argument and as the script's first (bash), and the user ID is appended to the
// check's arguments; arguments that do not name the script file are kept. A user
// or group ID that is not an unsigned 32-bit decimal ends the run before anything
// starts, with the parse error and "Execution_Completed".
[[nodiscard]] RunOutcome executeScriptAsUser(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                                             const model::Executor& staged, const UserRecord& user,
                                             timeutil::Duration budget);

// The environment of the user's processes, in this order: USER, HOME, UID, PATH, LANG.
[[nodiscard]] std::vector<std::string> userEnvironment(const UserRecord& user);

// Parses an unsigned decimal number that fits 32 bits (digits only: no sign, no
// blanks). `what` names the value in the error.
[[nodiscard]] std::pair<uint32_t, error> parseID(std::string_view text, std::string_view what);

// `path` made absolute against the working directory and cleaned lexically (no "."
// or ".." parts, no doubled separators); links are not resolved. Fails only when the
// working directory cannot be read.
[[nodiscard]] std::pair<std::string, error> absolutePath(std::string_view path);

}  // namespace quillmere::listeners

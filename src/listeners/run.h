// The steps of one script run shared by the System and the logged-in-user runs: the
// wait-time rule, the syntax check, and the interpreter under its deadline.
//
// The interpreter is started and collected by a worker thread that owns its own output
// buffers and hands them over with its report, so nothing is ever written into the
// outcome's buffers while the run replaces or reads them. On a time-out the
// interpreter alone is killed and reaped; processes it started are not signalled and
// do not hold the run.
#pragma once

#include <functional>
#include <string>

#include "common/process/process.h"
#include "common/timeutil/duration.h"
#include "listeners/command.h"
#include "listeners/outcome.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

// The worker's name in recovery entries.
inline constexpr const char* kRunWorkerName = "scriting-plugin-runCommand";

// True when the task's wait time has passed (the zero time never passes).
[[nodiscard]] bool validateWaitTime(const timeutil::Time& waitTime);

// When the task is out of schedule: logs, fills `outcome` with the out-of-schedule
// texts and returns true. Otherwise returns false and changes nothing.
[[nodiscard]] bool applyWaitTime(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                                 RunOutcome& outcome);

// Runs the syntax check `check` without a deadline; its outputs go into `outcome`.
// Returns true when the check failed (could not start, failed, or wrote to standard
// error): `outcome` then holds the check's failure and "Execution_Completed".
[[nodiscard]] bool runSyntaxCheck(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                                  const process::Invocation& check, RunOutcome& outcome);

// Runs `script` under `budget`, appending its outputs to `outcome` (after whatever the
// syntax check wrote), and sets the error and category of a finished or timed-out run.
// `beforeStart` (optional) runs after the "path and arg" entry, before the process is
// prepared, for the caller's own log entries.
void runScript(const Command& cmd, const tasking::ScriptPluginInputMessage& task, const process::Invocation& script,
               timeutil::Duration budget, RunOutcome& outcome, const std::function<void()>& beforeStart = {});

// Runs `body` under the run's guard: an exception escaping it is logged
// ("Panic-Recovered") and yields the empty outcome.
[[nodiscard]] RunOutcome guardRun(const Command& cmd, const std::function<RunOutcome()>& body);

}  // namespace quillmere::listeners

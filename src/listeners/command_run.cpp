// The System-context run of a staged script.
#include "listeners/command.h"
#include "listeners/run.h"

namespace quillmere::listeners {

RunOutcome Command::runCommand(const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
                               timeutil::Duration budget) const {
  logger->Debug(transactionID, "Request to execute script recieved for exeuctionID=%v, OriginID=%v", task.ExecutionID,
                task.OriginID);
  // Unlike executeScriptAsUser, the check here uses the staged validation arguments unchanged, and
  // neither invocation sets an identity or environment. A true return from applyWaitTime or
  // runSyntaxCheck ends the run with the outcome those calls filled.
  return guardRun(*this, [&] {
    RunOutcome outcome;
    if (applyWaitTime(*this, task, outcome)) return outcome;
    // The check runs only when the configuration enables it and the executor has validation
    // arguments.
    if (cfg->ValidateScriptBody && staged.ValidationScriptArguments) {
      logger->Debug(transactionID, "validating scriptBody and Scriptarguments : %v", *staged.ValidationScriptArguments);
      process::Invocation check;
      check.program = staged.AbsolutePath;
      check.args = *staged.ValidationScriptArguments;
      if (runSyntaxCheck(*this, task, check, outcome)) return outcome;
    }
    process::Invocation script;
    script.program = staged.AbsolutePath;
    script.args = staged.ScriptArguments;
    runScript(*this, task, script, budget, outcome);
    return outcome;
  });
}

}  // namespace quillmere::listeners

// The three executors, one per execution context. They hold no data; one value of
// each serves every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/plugin/protocol/model.h"
#include "common/timeutil/timetext.h"
#include "common/timeutil/timeutil.h"
#include "listeners/command.h"
#include "listeners/staging.h"
#include "model/executorsList.h"
#include "tasking/messages.h"

namespace quillmere::listeners {

class ScriptExecutor {
 public:
  virtual ~ScriptExecutor() = default;
  // Runs the staged task and answers. `start` is when the handler began; `user` is
  // the user record staging chose, if any.
  [[nodiscard]] virtual std::pair<protocol::Response, error> Execute(
      const Command& cmd, const tasking::ScriptPluginInputMessage& task, const model::Executor& staged,
      timeutil::Duration budget, std::string_view versionWarning, timeutil::Time start,
      const std::optional<UserRecord>& user) const = 0;
  virtual std::string_view Name() const = 0;
};

class SystemExecutor final : public ScriptExecutor {
 public:
  std::pair<protocol::Response, error> Execute(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                                               const model::Executor& staged, timeutil::Duration budget,
                                               std::string_view versionWarning, timeutil::Time start,
                                               const std::optional<UserRecord>& user) const override;
  std::string_view Name() const override { return "SystemExecutor"; }
};

class LoggedInUserExecutor final : public ScriptExecutor {
 public:
  std::pair<protocol::Response, error> Execute(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                                               const model::Executor& staged, timeutil::Duration budget,
                                               std::string_view versionWarning, timeutil::Time start,
                                               const std::optional<UserRecord>& user) const override;
  std::string_view Name() const override { return "LoggedInUserExecutor"; }
};

// Runs nothing: answers with an empty response (status 0) and no error.
class SpecificUserExecutor final : public ScriptExecutor {
 public:
  std::pair<protocol::Response, error> Execute(const Command& cmd, const tasking::ScriptPluginInputMessage& task,
                                               const model::Executor& staged, timeutil::Duration budget,
                                               std::string_view versionWarning, timeutil::Time start,
                                               const std::optional<UserRecord>& user) const override;
  std::string_view Name() const override { return "SpecificUserExecutor"; }
};

// "Specific User" → SpecificUserExecutor, "Current Logged In User" →
// LoggedInUserExecutor, anything else → SystemExecutor.
const ScriptExecutor& executorFor(std::string_view context);

}  // namespace quillmere::listeners

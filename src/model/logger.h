// Set-up of the process logger: created at start-up writing to standard error at INFO,
// then reconfigured in place from the configuration file.
#pragma once

#include <memory>
#include <utility>

#include "common/errors/error.h"
#include "common/runtime/logger/logger.h"
#include "model/config.h"

namespace quillmere::model {

// The service name printed in every line of the process logger.
inline constexpr const char* kServiceName = "SCRIPTING-PLUGIN";

[[nodiscard]] std::pair<std::shared_ptr<logger::Log>, error> CreateLogger();
[[nodiscard]] std::pair<std::shared_ptr<logger::Log>, error> UpdateLogger(const ScriptingPluginConfig& cfg);

}  // namespace quillmere::model

// The configuration record and its reading from the JSON configuration file.
//
// The record is read once per process by `LoadConfig` and shared read-only afterwards
// (`std::shared_ptr<const ScriptingPluginConfig>`). No defaults are filled in: an
// absent key leaves its field empty, zero, false or (for the level) unset.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/runtime/logger/config.h"

namespace quillmere::model {

struct PluginPath {
  std::string Command;
};

struct AgentPath {
  std::string Data;
};

struct ScriptingPluginConfig {
  model::PluginPath PluginPath;
  model::AgentPath AgentPath;
  std::string ScriptTimeout;
  std::string RequestTimeout;
  std::optional<logger::LogLevel> LogLevel;
  int64_t MaxLogFileSizeInMB = 0;
  int64_t OldLogFileToKeep = 0;
  bool ValidateScriptBody = false;
  std::string OutOfScheduleMsg;
};

using ConfigPtr = std::shared_ptr<const ScriptingPluginConfig>;

// Decodes the first JSON value of `content` (anything after it is ignored). Keys match
// case-insensitively; unknown keys are ignored; a value of the wrong JSON type is an
// error; a document that is JSON null is refused (it would leave no record at all).
[[nodiscard]] std::pair<ScriptingPluginConfig, error> DecodeConfig(std::string_view content);

// Reads and decodes the file at `path`, logging at Debug before and after and at Error
// on failure through the process logger.
[[nodiscard]] std::pair<ConfigPtr, error> ReadConfigFromJSON(const std::string& path);

// Returns the process's configuration, reading it with `ReadConfigFromJSON` on the
// first successful call; later calls return the held record.
[[nodiscard]] std::pair<ConfigPtr, error> LoadConfig(const std::string& path);

}  // namespace quillmere::model

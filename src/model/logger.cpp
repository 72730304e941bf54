/*
 * Builds the logger settings for start-up and for reconfiguration; both keep standard error as
 * destination and the fixed service name.
 */
#include "model/logger.h"

namespace quillmere::model {

std::pair<std::shared_ptr<logger::Log>, error> CreateLogger() {
  logger::Config cfg;
  cfg.ServiceName = kServiceName;
  cfg.LogLevel = logger::kINFO;
  cfg.Destination = logger::kSTDERR;
  cfg.MaxSize = 50;
  cfg.MaxBackups = 1;
  return logger::Create(std::move(cfg));
}

std::pair<std::shared_ptr<logger::Log>, error> UpdateLogger(const ScriptingPluginConfig& record) {
  logger::Config cfg;
  cfg.ServiceName = kServiceName;
  // An unset level leaves logger::Config's own default, and the sizes are copied as read, which is
  // zero when the keys are absent.
  if (record.LogLevel) cfg.LogLevel = *record.LogLevel;
  cfg.Destination = logger::kSTDERR;
  cfg.MaxSize = record.MaxLogFileSizeInMB;
  cfg.MaxBackups = record.OldLogFileToKeep;
  return logger::Update(std::move(cfg));
}

}  // namespace quillmere::model

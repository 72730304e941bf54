/*
 * Maps logger levels and the configuration onto the structured logger's level scale and settings,
 * which the structured logger then reads for its keys, level filter, sampling and outputs.
 */
#include "common/runtime/logger/settings.h"

namespace quillmere::logger {

std::string_view levelText(structuredLevel level) {
  switch (level) {
    case structuredLevel::debug:
      return "debug";
    case structuredLevel::info:
      return "info";
    case structuredLevel::warn:
      return "warn";
    case structuredLevel::error:
      return "error";
    case structuredLevel::dpanic:
      return "dpanic";
    case structuredLevel::panic:
      return "panic";
    case structuredLevel::fatal:
      return "fatal";
  }
  // Reached only for a value outside the named levels.
  return "info";
}

structuredLevel entryLevel(const LogLevel& level) {
  if (level == kTRACE || level == kDEBUG) return structuredLevel::debug;
  if (level == kINFO) return structuredLevel::info;
  if (level == kWARN) return structuredLevel::warn;
  if (level == kERROR) return structuredLevel::error;
  if (level == kFATAL) return structuredLevel::dpanic;
  return structuredLevel::info;
}

structuredLevel filterFor(const LogLevel& effective) { return entryLevel(effective); }

encoderSettings GetEncoderConfig(Config& cfg) {
  encoderSettings s;
  // Only the caller key is set here, so JSON-format entries leave out the time, level, message and
  // name members.
  if (cfg.LogFormat == "JSON") {
    s.callerKey = "Caller";
    s.timeRFC3339 = true;
  } else {
    s.messageKey = "msg";
    s.levelKey = "level";
    s.timeKey = "ts";
    s.nameKey = "logger";
    s.stacktraceKey = "stacktrace";
    s.callerKey = "caller";
    s.timeRFC3339 = false;
  }
  s.level = filterFor(cfg.logLevel());
  const Destination d = cfg.destination();
  // The destination is read once and used for both the sampling flag and the output names; FILE
  // and DISCARD get no output names, so buildLogger would give a logger that writes nowhere.
  s.sampling = d != kFILE;
  if (d == kSTDOUT) {
    s.outputPaths = {"stdout"};
  } else if (d == kSTDERR) {
    s.outputPaths = {"stderr"};
  } else if (d == kMEMORY) {
    s.outputPaths = {"memory://"};
  }
  s.errorOutputPaths = {"stderr"};
  return s;
}

}  // namespace quillmere::logger

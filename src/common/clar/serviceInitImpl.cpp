/*
 * Resolves the configuration and log paths from argument positions and hands out the one
 * process-wide ServiceInit.
 */
#include "common/clar/serviceInitImpl.h"

namespace quillmere::clar {
namespace {

// An index past the end or an empty argument falls back to the default. With args {"prog", ""},
// both index 1 and index 5 return the fallback.
std::string pick(const std::string& fallback, const std::vector<std::string>& args, size_t index) {
  if (index < args.size() && !args[index].empty()) return args[index];
  return fallback;
}

}  // namespace

void serviceInit::SetupOsArgs(const std::string& defaultConfig, const std::string& defaultLog,
                              const std::vector<std::string>& args, size_t cfgIndex, size_t lgIndex) {
  configIndex = cfgIndex;
  logIndex = lgIndex;
  configFilePath = pick(defaultConfig, args, cfgIndex);
  logFilePath = pick(defaultLog, args, lgIndex);
}

ServiceInit& ServiceInitFactoryImpl::GetServiceInit() {
  // A function-local static is constructed once, even with concurrent first calls.
  static serviceInit value;
  return value;
}

}  // namespace quillmere::clar

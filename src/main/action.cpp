/*
 * Carries the default action: it picks the configuration and log file names, loads the
 * configuration, reconfigures the logger from it and hands both to the listener server.
 */
#include "main/action.h"

#include <errno.h>
#include <unistd.h>

#include <cstdlib>

#include "common/clar/serviceInitImpl.h"
#include "common/format/format.h"
#include "listeners/handler.h"
#include "model/config.h"
#include "model/logger.h"

namespace quillmere::mainpkg {

void writeStdout(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any other write error silently drops the rest of the text.
      return;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
}

DefaultNames initArgs(const std::vector<std::string>& args) {
  DefaultNames names{"scripting_agent_plugin_cfg.json", "scripting_agent_plugin.log"};
  // With six or more entries, e.g. a process started with five arguments, entries 1 and 2 replace
  // both names; shorter lists keep the defaults.
  if (args.size() > 5) {
    names.config = args[1];
    names.log = args[2];
  }
  return names;
}

error DefaultAction(const std::vector<std::string>& args) {
  clar::ServiceInit& init = clar::ServiceInitFactoryImpl::GetServiceInit();
  const DefaultNames names = initArgs(args);
  init.SetupOsArgs(names.config, names.log, args, 1, 2);

  auto [cfg, err] = model::LoadConfig(init.GetConfigPath());
  if (err) {
    // A configuration error goes to standard output and back to the caller, since the logger is
    // still the start-up one at this point.
    writeStdout(format::Sprintf("Error while reading config: %v", err));
    return err;
  }
  auto [log, lerr] = model::UpdateLogger(*cfg);
  if (lerr) {
    writeStdout(format::Sprintf("error while initializing a logger: %s", lerr->Error()));
    std::_Exit(1);
  }
  listeners::Server server(cfg, log);
  server.Process();
  return nullptr;
}

}  // namespace quillmere::mainpkg

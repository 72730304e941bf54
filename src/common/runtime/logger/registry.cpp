// The process-wide registry of named loggers.
//
// The registry is created on first use with the "Discard-Logger" already in it, and
// lives until the process ends (it is never destroyed, so threads that log while the
// process exits still find it). A mutex serialises Create, Update and GetViaName, so
// two threads creating the same name get one logger.
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "common/format/format.h"
#include "common/runtime/logger/loggerImpl.h"
#include "common/runtime/logger/outputs.h"
#include "common/runtime/util/util.h"

namespace quillmere::logger {
namespace {

struct registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<loggerImpl>, std::less<>> loggers;  // guarded by mu
};

// REQUIRES: r.mu held.
std::pair<std::shared_ptr<Log>, error> createLocked(registry& r, Config cfg) {
  cfg.setLogFormat();
  cfg.name();
  if (auto it = r.loggers.find(cfg.Name); it != r.loggers.end()) {
    return {it->second, NewError(format::Sprintf("LoggerAlreadyInitialized for name :: %s and File :: %s", cfg.Name,
                                                 cfg.fileName()))};
  }
  std::string name = cfg.Name;
  auto created = std::make_shared<loggerImpl>(std::move(cfg));
  r.loggers.emplace(std::move(name), created);
  return {created, nullptr};
}

registry& theRegistry() {
  static registry* const r = [] {
    auto* fresh = new registry;
    Config discard;
    discard.Name = "Discard-Logger";
    discard.Destination = kDISCARD;
    (void)createLocked(*fresh, std::move(discard));  // the registry is empty: no error
    return fresh;
  }();
  return *r;
}

}  // namespace

std::pair<std::shared_ptr<Log>, error> Create(Config cfg) {
  registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  return createLocked(r, std::move(cfg));
}

std::pair<std::shared_ptr<Log>, error> Update(Config cfg) {
  registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  cfg.name();
  auto it = r.loggers.find(cfg.Name);
  if (it == r.loggers.end()) return createLocked(r, std::move(cfg));
  it->second->reconfigure(std::move(cfg));
  return {it->second, nullptr};
}

std::shared_ptr<Log> Get() { return GetViaName(util::ProcessName()); }

std::shared_ptr<Log> GetViaName(std::string_view name) {
  const std::string process = util::ProcessName();
  const std::string wanted = name.empty() ? process : std::string(name);
  registry& r = theRegistry();
  std::lock_guard<std::mutex> lock(r.mu);
  if (auto it = r.loggers.find(wanted); it != r.loggers.end()) return it->second;
  if (wanted == process) return createLocked(r, Config{}).first;
  // Asking for a logger that was never created is a programming error.
  fdWriter err(STDERR_FILENO);
  (void)err.Write(format::Sprintf("logger with Name: %s does not exist\n", wanted));
  std::abort();
}

}  // namespace quillmere::logger

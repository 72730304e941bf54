// `loggerImpl`, the one implementation of `Log`.
//
// A logger owns its configuration copy. Everything a level operation reads (writer,
// host and service names, line format, event data, request context) is published as
// one immutable snapshot under the logger's mutex; a level operation takes the
// snapshot and formats and writes without holding any lock, so lines from several
// threads are built privately and written with one write call each. Replacing the
// output (`reconfigure`, `SetWriter`) never disturbs a line being written: the old
// writer stays alive until its last line is written, though it is closed first.
//
// JSON lines go through the structured logger (structured.h), built from the
// configuration when the logger is made and rebuilt by `reconfigure`; `SetWriter`
// leaves it as it is and a copy made by `With` shares it. A MEMORY logger has none:
// its output "memory://" cannot be opened, so its JSON lines are dropped.
#pragma once

#include <any>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "common/contextutil/contextData.h"
#include "common/errors/error.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/entity.h"
#include "common/runtime/logger/logger.h"

namespace quillmere::logger {

class structuredLogger;
struct encoderSettings;

// A key and one value of any kind, attached to the JSON lines of a logger.
struct eventData {
  std::string key;
  std::any value;
};

class loggerImpl final : public Log {
 public:
  // A new logger owning `cfg`: fills the "-" default of Filler, reads the host name
  // (Filler when it cannot be read), fills ServiceName, opens the output and makes an
  // invalid destination FILE. REQUIRES: Name and LogFormat already set by the caller.
  explicit loggerImpl(Config cfg);
  loggerImpl(const loggerImpl&) = delete;
  loggerImpl& operator=(const loggerImpl&) = delete;

  // Takes `cfg` as the configuration (the old one is dropped), closes the current
  // writer and opens the output `cfg` names, fills ServiceName and makes an invalid
  // destination FILE. The host name is not read again.
  void reconfigure(Config cfg);

  std::shared_ptr<Writer> GetWriter() override;
  void LogEvent(const contextutil::Context* ctx, const Event& event, std::source_location loc) override;
  logger::LogLevel LogLevel() const override;
  void SetWriter(std::shared_ptr<Writer> w) override;
  [[nodiscard]] error Sync() override;
  std::shared_ptr<Log> With(const std::vector<std::shared_ptr<const Option>>& options) override;
  Config GetConfig() const override;

  int effectiveOrder() const override { return order_.load(std::memory_order_relaxed); }
  void output(int depth, std::string_view txid, const logger::LogLevel& level, std::string_view message,
              const std::source_location& loc) override;
  void outputC(const contextutil::Context* ctx, int depth, const logger::LogLevel& level, std::string_view message,
               const std::source_location& loc) override;

  // For options applied by `With`: the event data and the request context of the
  // JSON lines written by the operations without a context argument.
  void setData(eventData data);
  void setContext(std::shared_ptr<const contextutil::Context> ctx);

 private:
  // What one line needs; immutable once published.
  struct lineState {
    std::shared_ptr<Writer> writer;
    std::string hostName;
    std::string serviceName;
    logger::Host host;
    logger::Service service;
    bool json = false;
    int callDepth = 0;
    std::optional<eventData> data;
    std::shared_ptr<const contextutil::Context> ctx;
    std::shared_ptr<structuredLogger> structured;  // null: JSON lines are dropped
  };
  struct copyTag {};

  loggerImpl(const loggerImpl& from, copyTag);

  // Closes the current writer and opens the one the destination names.
  // REQUIRES: mu_ held.
  void setOutputLocked();
  // Builds the structured logger for the configuration: over the current writer for
  // FILE, from `settings` alone otherwise. A failure leaves none. REQUIRES: mu_ held.
  void buildStructuredLocked(const encoderSettings& settings);
  // Rebuilds the service record from the configuration. REQUIRES: mu_ held.
  void fillServiceLocked();
  // Publishes a new snapshot and level order. REQUIRES: mu_ held.
  void publishLocked();
  std::shared_ptr<const lineState> snapshot() const;

  void textFormat(const lineState& s, int depth, std::string_view txid, std::string_view levelName,
                  std::string_view message, const std::source_location& loc) const;
  void jsonFormat(const lineState& s, int depth, const logger::LogLevel& level, LogContent content,
                  const std::source_location& loc) const;

  mutable std::mutex mu_;
  Config config_;                                    // guarded by mu_
  std::shared_ptr<Writer> writer_;                   // guarded by mu_
  std::string hostName_;                             // guarded by mu_
  logger::Host host_;                                // guarded by mu_
  logger::Service service_;                          // guarded by mu_
  std::optional<eventData> data_;                    // guarded by mu_
  std::shared_ptr<const contextutil::Context> ctx_;  // guarded by mu_
  std::shared_ptr<structuredLogger> structured_;     // guarded by mu_
  std::shared_ptr<const lineState> state_;           // guarded by mu_
  std::atomic<int> order_{0};
};

}  // namespace quillmere::logger

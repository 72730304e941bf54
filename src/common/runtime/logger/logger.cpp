/*
 * Implements loggerImpl's lifecycle and its line output. Construction, reconfigure, SetWriter,
 * setData and setContext change the mutable state (config_, writer_, service_, structured_ and
 * more) under mu_. Each then ends with publishLocked, which copies that state into a fresh
 * immutable lineState and stores the level order in order_. Output calls take that snapshot once
 * under the lock and format without holding it, going to jsonFormat when LogFormat is "JSON" and
 * to textFormat otherwise.
 */
#include <chrono>
#include <map>
#include <utility>

#include "common/runtime/logger/filewriter.h"
#include "common/runtime/logger/loggerImpl.h"
#include "common/runtime/logger/outputs.h"
#include "common/runtime/logger/settings.h"
#include "common/runtime/logger/text.h"
#include "common/runtime/util/util.h"

namespace quillmere::logger {

loggerImpl::loggerImpl(Config cfg) : config_(std::move(cfg)) {
  std::lock_guard<std::mutex> lock(mu_);
  hostName_ = util::Hostname(config_.filler());
  host_.Name = hostName_;
  fillServiceLocked();
  const encoderSettings settings = GetEncoderConfig(config_);
  setOutputLocked();
  config_.destination();
  // This runs after setOutputLocked because for FILE the structured logger is built on the writer_
  // just created.
  buildStructuredLocked(settings);
  publishLocked();
}

loggerImpl::loggerImpl(const loggerImpl& from, copyTag) {
  // Only the source's mutex is held while copying; writer_ and structured_ are shared_ptr copies,
  // so the copy writes to the same output and structured logger as its source.
  std::lock_guard<std::mutex> fromLock(from.mu_);
  config_ = from.config_.Clone();
  writer_ = from.writer_;
  hostName_ = from.hostName_;
  host_ = from.host_;
  service_ = from.service_;
  data_ = from.data_;
  ctx_ = from.ctx_;
  structured_ = from.structured_;
  // publishLocked takes no lock itself, so the new object's mu_ is taken for it.
  std::lock_guard<std::mutex> lock(mu_);
  publishLocked();
}

void loggerImpl::reconfigure(Config cfg) {
  std::lock_guard<std::mutex> lock(mu_);
  config_ = std::move(cfg);
  // Name is defaulted before GetEncoderConfig reads the configuration.
  config_.name();
  const encoderSettings settings = GetEncoderConfig(config_);
  setOutputLocked();
  fillServiceLocked();
  config_.destination();
  buildStructuredLocked(settings);
  publishLocked();
}

void loggerImpl::setOutputLocked() {
  // Close errors are not reported: the old output is being dropped either way.
  if (writer_) (void)writer_->Close();
  // destination() turns an invalid destination into FILE and stores it, so the choice below and
  // config_ agree.
  const Destination d = config_.destination();
  if (d == kSTDOUT) {
    writer_ = newStdoutWriter();
  } else if (d == kSTDERR) {
    writer_ = newStderrWriter();
  } else if (d == kFILE) {
    // These four calls store their defaults in config_, which newFileWriter reads directly; e.g.
    // MaxSize 0 becomes 20, giving files of 20 × 1,048,576 bytes.
    config_.fileName();
    config_.maxSize();
    config_.maxAge();
    config_.maxBackups();
    writer_ = newFileWriter(config_);
  } else {
    // DISCARD and MEMORY both end here with a discard writer.
    writer_ = newDiscardWriter();
  }
}

void loggerImpl::fillServiceLocked() {
  service_.Name = config_.serviceName();
  service_.Version = config_.ServiceVersion;
  service_.Owner = config_.ServiceOwner;
  service_.BuildNumber = config_.BuildNumber;
  service_.CommitSHA = config_.CommitSHA;
  service_.BuildVersion = config_.BuildVersion;
  service_.Environment = config_.CurrentEnvironment;
}

void loggerImpl::publishLocked() {
  auto s = std::make_shared<lineState>();
  s->writer = writer_;
  s->hostName = hostName_;
  // Create and reconfigure fill ServiceName; a record without one still prints the
  // process name, without writing to the configuration from a level operation.
  s->serviceName = config_.ServiceName.empty() ? util::ProcessName() : config_.ServiceName;
  s->host = host_;
  s->service = service_;
  // Any LogFormat other than exactly "JSON", including "Text" and "json", gives text lines.
  s->json = config_.LogFormat == "JSON";
  s->callDepth = config_.calldepth();
  s->data = data_;
  s->ctx = ctx_;
  s->structured = structured_;
  state_ = std::move(s);
  // An unset level publishes kINFO's order 40; the atomic lets the order be read without taking
  // mu_.
  order_.store(config_.logLevel().order, std::memory_order_relaxed);
}

std::shared_ptr<const loggerImpl::lineState> loggerImpl::snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return state_;
}

std::shared_ptr<Writer> loggerImpl::GetWriter() {
  std::lock_guard<std::mutex> lock(mu_);
  return writer_;
}

logger::LogLevel loggerImpl::LogLevel() const {
  std::lock_guard<std::mutex> lock(mu_);
  return config_.logLevel();
}

Config loggerImpl::GetConfig() const {
  std::lock_guard<std::mutex> lock(mu_);
  return config_.Clone();
}

void loggerImpl::SetWriter(std::shared_ptr<Writer> w) {
  // A null writer becomes a discard writer; either way it is wrapped in nopCloser before being
  // stored, the previous writer_ is closed, and structured_ is not rebuilt.
  if (!w) w = std::make_shared<discardWriter>();
  std::lock_guard<std::mutex> lock(mu_);
  if (writer_) (void)writer_->Close();
  writer_ = std::make_shared<nopCloser>(std::move(w));
  publishLocked();
}

std::shared_ptr<Log> loggerImpl::With(const std::vector<std::shared_ptr<const Option>>& options) {
  // Options are applied to the copy only, never to this logger; null entries are skipped.
  std::shared_ptr<loggerImpl> copy(new loggerImpl(*this, copyTag{}));
  for (const auto& option : options) {
    if (option) option->apply(*copy);
  }
  return copy;
}

void loggerImpl::setData(eventData data) {
  std::lock_guard<std::mutex> lock(mu_);
  data_ = std::move(data);
  publishLocked();
}

void loggerImpl::setContext(std::shared_ptr<const contextutil::Context> ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  ctx_ = std::move(ctx);
  publishLocked();
}

void loggerImpl::output(int depth, std::string_view txid, const logger::LogLevel& level, std::string_view message,
                        const std::source_location& loc) {
  // One snapshot serves the whole line, so a concurrent reconfigure cannot mix old and new state
  // within it.
  const auto s = snapshot();
  if (s->json) {
    std::map<std::string, std::any> data;
    // The logger's stored data becomes the only member of the event's Data, under its own key.
    if (s->data) data.emplace(s->data->key, s->data->value);
    jsonFormat(*s, depth, level, structureLogData(std::string(message), std::move(data), s->ctx.get(), txid), loc);
    return;
  }
  textFormat(*s, depth, txid, level.name, message, loc);
}

void loggerImpl::outputC(const contextutil::Context* ctx, int depth, const logger::LogLevel& level,
                         std::string_view message, const std::source_location& loc) {
  const auto s = snapshot();
  if (s->json) {
    std::map<std::string, std::any> data;
    if (s->data) data.emplace(s->data->key, s->data->value);
    // The caller's context replaces the stored one and the transaction id is empty, so
    // CorrelationID comes from that context alone, or is empty when ctx is null.
    jsonFormat(*s, depth, level, structureLogData(std::string(message), std::move(data), ctx, ""), loc);
    return;
  }
  textFormat(*s, depth, "", level.name, message, loc);
}

void loggerImpl::textFormat(const lineState& s, int /*depth*/, std::string_view txid, std::string_view levelName,
                            std::string_view message, const std::source_location& loc) const {
  // The position captured at the call site is printed whatever the depth (see logger.h).
  const callerPosition pos{loc.file_name(), loc.line()};
  const std::string line =
      textLine(std::chrono::system_clock::now(), s.hostName, s.serviceName, txid, pos, levelName, message);
  // A failed write loses the line; there is nowhere better to report it.
  (void)s.writer->Write(line);
}

}  // namespace quillmere::logger

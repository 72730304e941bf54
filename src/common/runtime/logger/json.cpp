// The JSON path of a logger: building its structured logger, JSON lines, `LogEvent`
// in both formats and `Sync`.
#include <chrono>
#include <string>
#include <utility>

#include "common/format/format.h"
#include "common/runtime/logger/loggerImpl.h"
#include "common/runtime/logger/records.h"
#include "common/runtime/logger/settings.h"
#include "common/runtime/logger/structured.h"

namespace quillmere::logger {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

void loggerImpl::buildStructuredLocked(const encoderSettings& settings) {
  // A logger without a structured logger drops its JSON lines; the only settings
  // that fail to build are those of MEMORY, whose output nothing opens.
  auto [built, err] = config_.Destination == kFILE ? buildLoggerSyncWriter(writer_, settings) : buildLogger(settings);
  structured_ = err ? nullptr : std::move(built);
}

void loggerImpl::jsonFormat(const lineState& s, int /*depth*/, const logger::LogLevel& level, LogContent content,
                            const std::source_location& loc) const {
  if (!s.structured) return;
  const structuredLevel at = entryLevel(level);
  if (!s.structured->Enabled(at)) return;
  content.Event.Date = std::chrono::system_clock::now();
  content.Event.LogLevel = std::string(trimBlanks(level.name));
  const recordObject<Event> event(content.Event);
  const recordObject<Host> host(s.host);
  const recordObject<Service> service(s.service);
  const recordObject<Resource> resource(content.Resource);
  const structuredField fields[] = {
      {"Event", &event},
      {"Host", &host},
      {"Service", &service},
      {"Resource", &resource},
  };
  // The position captured at the call site is the caller whatever the depth (see
  // logger.h).
  s.structured->Log(at, "", callerPosition{loc.file_name(), loc.line()}, fields);
}

void loggerImpl::LogEvent(const contextutil::Context* ctx, const Event& event, std::source_location loc) {
  const auto s = snapshot();
  // An event's level has only its name: it maps to the structured info level.
  const logger::LogLevel level{0, event.LogLevel, ""};
  LogContent content{event, getResourceFromContext(ctx, "")};
  if (s->json) {
    jsonFormat(*s, 0, level, std::move(content), loc);
    return;
  }
  auto [text, err] = plainJSON(content);
  if (err) text = format::ToString(content, true);
  textFormat(*s, 0, "", event.LogLevel, text, loc);
}

error loggerImpl::Sync() {
  std::shared_ptr<structuredLogger> structured;
  {
    std::lock_guard<std::mutex> lock(mu_);
    structured = structured_;
  }
  return structured ? structured->Sync() : nullptr;
}

}  // namespace quillmere::logger

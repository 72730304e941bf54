// The logging interface `Log`, its level operations and the process-wide registry.
//
// Every level operation takes the transaction ID first (a request context for the
// ...C members), the error code next for Error and Fatal, then a printf-style format
// (see common/format) and its values. The level gate runs before any formatting, so
// a suppressed call costs one comparison. The caller's source position is captured
// by `Fmt` when it is built from the format literal at the call site.
//
// Caller depth: `RelativeCallDepth` and the extra depth of the ...WithLevel members
// do not move the printed position. Positions of outer frames cannot be recovered at
// run time without debug information, and they are not needed: a wrapper that takes a
// `Fmt` from its own caller and forwards it already reports its caller's line.
//
// Outputs: STDOUT and STDERR write to the standard streams (never closed by the
// logger); DISCARD and MEMORY drop text lines; FILE writes the log file named by
// `Config::fileName` (see filewriter.h).
//
// Thread-safety: level operations may run on several threads at once; each line is
// written in one write call, also while another thread replaces the output. The
// registry is locked, so `Create`, `Update` and `GetViaName` may be called from any
// thread; a name is registered once.
#pragma once

#include <concepts>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/contextutil/contextData.h"
#include "common/errors/error.h"
#include "common/format/format.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/entity.h"

namespace quillmere::logger {

// A format text together with the source position of the code that wrote it.
struct Fmt {
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  Fmt(const S& s, std::source_location l = std::source_location::current())  // NOLINT: implicit on purpose
      : text(s), loc(l) {}
  std::string_view text;
  std::source_location loc;
};

// An output writer: `Write` reports the count written and an error; `Close` releases it.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual std::pair<size_t, error> Write(std::string_view bytes) = 0;
  virtual error Close() = 0;
};

class Log;

// Modifies a copy made by `With`.
class Option {
 public:
  virtual ~Option() = default;
  virtual void apply(Log& target) const = 0;
};

class Log {
 public:
  virtual ~Log() = default;

  template <class... A> void Trace(std::string_view txid, Fmt f, const A&... a) { plain(kTRACE, txid, 0, f, a...); }
  template <class... A> void Debug(std::string_view txid, Fmt f, const A&... a) { plain(kDEBUG, txid, 0, f, a...); }
  template <class... A> void Info(std::string_view txid, Fmt f, const A&... a) { plain(kINFO, txid, 0, f, a...); }
  template <class... A> void Warn(std::string_view txid, Fmt f, const A&... a) { plain(kWARN, txid, 0, f, a...); }
  template <class... A>
  void Error(std::string_view txid, std::string_view code, Fmt f, const A&... a) { coded(kERROR, txid, 0, code, f, a...); }
  template <class... A>
  void Fatal(std::string_view txid, std::string_view code, Fmt f, const A&... a) { coded(kFATAL, txid, 0, code, f, a...); }

  template <class... A> void TraceC(const contextutil::Context* c, Fmt f, const A&... a) { plainC(kTRACE, c, f, a...); }
  template <class... A> void DebugC(const contextutil::Context* c, Fmt f, const A&... a) { plainC(kDEBUG, c, f, a...); }
  template <class... A> void InfoC(const contextutil::Context* c, Fmt f, const A&... a) { plainC(kINFO, c, f, a...); }
  template <class... A> void WarnC(const contextutil::Context* c, Fmt f, const A&... a) { plainC(kWARN, c, f, a...); }
  template <class... A>
  void ErrorC(const contextutil::Context* c, std::string_view code, Fmt f, const A&... a) { codedC(kERROR, c, code, f, a...); }
  template <class... A>
  void FatalC(const contextutil::Context* c, std::string_view code, Fmt f, const A&... a) { codedC(kFATAL, c, code, f, a...); }

  template <class... A>
  void TraceWithLevel(std::string_view txid, int depth, Fmt f, const A&... a) { plain(kTRACE, txid, depth, f, a...); }
  template <class... A>
  void DebugWithLevel(std::string_view txid, int depth, Fmt f, const A&... a) { plain(kDEBUG, txid, depth, f, a...); }
  template <class... A>
  void InfoWithLevel(std::string_view txid, int depth, Fmt f, const A&... a) { plain(kINFO, txid, depth, f, a...); }
  template <class... A>
  void WarnWithLevel(std::string_view txid, int depth, Fmt f, const A&... a) { plain(kWARN, txid, depth, f, a...); }
  template <class... A>
  void ErrorWithLevel(std::string_view txid, int depth, std::string_view code, Fmt f, const A&... a) {
    coded(kERROR, txid, depth, code, f, a...);
  }
  template <class... A>
  void FatalWithLevel(std::string_view txid, int depth, std::string_view code, Fmt f, const A&... a) {
    coded(kFATAL, txid, depth, code, f, a...);
  }

  // The current output writer.
  virtual std::shared_ptr<Writer> GetWriter() = 0;
  // Writes a caller-built event; no level gate of its own.
  virtual void LogEvent(const contextutil::Context* ctx, const Event& event,
                        std::source_location loc = std::source_location::current()) = 0;
  // The effective level (INFO when unset).
  virtual logger::LogLevel LogLevel() const = 0;
  // Replaces the output writer (the old one is closed; the new one is never closed by the logger).
  virtual void SetWriter(std::shared_ptr<Writer> w) = 0;
  // Flushes the output of the structured logger (the writer of JSON lines, see
  // structured.h) and returns its error: a standard stream is synced when it is a
  // file, a writer that can sync (Syncer) is synced, anything else has nothing to
  // flush. Text lines are written unbuffered and need no flush.
  [[nodiscard]] virtual error Sync() = 0;
  // An unregistered copy with the options applied. The copy has its own configuration
  // copy and shares the output writer.
  virtual std::shared_ptr<Log> With(const std::vector<std::shared_ptr<const Option>>& options) = 0;
  // A copy of the logger's configuration, with the defaults filled in so far.
  virtual Config GetConfig() const = 0;

  // Order of the effective level; the gate compares against it.
  virtual int effectiveOrder() const = 0;
  // Writes one formatted message. `depth` is the extra call depth; `loc` the caller.
  virtual void output(int depth, std::string_view txid, const logger::LogLevel& level, std::string_view message,
                      const std::source_location& loc) = 0;
  virtual void outputC(const contextutil::Context* ctx, int depth, const logger::LogLevel& level,
                       std::string_view message, const std::source_location& loc) = 0;

 private:
  template <class... A>
  void plain(const logger::LogLevel& lv, std::string_view txid, int depth, const Fmt& f, const A&... a) {
    if (lv.order > effectiveOrder()) return;
    output(depth, txid, lv, format::Sprintf(f.text, a...), f.loc);
  }
  template <class... A>
  void coded(const logger::LogLevel& lv, std::string_view txid, int depth, std::string_view code, const Fmt& f,
             const A&... a) {
    if (lv.order > effectiveOrder()) return;
    std::string full(code);
    full.push_back(' ');
    full.append(f.text);
    output(depth, txid, lv, format::Sprintf(full, a...), f.loc);
  }
  template <class... A>
  void plainC(const logger::LogLevel& lv, const contextutil::Context* c, const Fmt& f, const A&... a) {
    if (lv.order > effectiveOrder()) return;
    outputC(c, 0, lv, format::Sprintf(f.text, a...), f.loc);
  }
  template <class... A>
  void codedC(const logger::LogLevel& lv, const contextutil::Context* c, std::string_view code, const Fmt& f,
              const A&... a) {
    if (lv.order > effectiveOrder()) return;
    std::string full(code);
    full.push_back(' ');
    full.append(f.text);
    outputC(c, 0, lv, format::Sprintf(full, a...), f.loc);
  }
};

// Registry operations. `Create` of a registered name returns the registered logger and
// the error "LoggerAlreadyInitialized for name :: %s and File :: %s".
[[nodiscard]] std::pair<std::shared_ptr<Log>, error> Create(Config cfg);
[[nodiscard]] std::pair<std::shared_ptr<Log>, error> Update(Config cfg);
// The process logger (created as a FILE logger from an unset Config when missing).
std::shared_ptr<Log> Get();
// The logger registered under `name` (empty: the process name). An unknown name other
// than the process name is a programming error: the message is written to standard
// error and the process aborts.
std::shared_ptr<Log> GetViaName(std::string_view name);

}  // namespace quillmere::logger

/*
 * Builds and runs the structured logger: each entry is filtered by level, sampled, encoded into
 * one JSON line and written to every output, and failures are reported as text on a separate error
 * output. The builders either open outputs by name or wrap one given writer, then hand them to the
 * logger's constructor. Outputs are reached only through writeSyncer, so the standard streams and
 * other writers share one Write and Sync path; Sync reaches a wrapped writer only when it also
 * implements Syncer. The clock is read once per entry, and that one time feeds sampling, the line
 * and any report.
 */
#include "common/runtime/logger/structured.h"

#include <errno.h>
#include <unistd.h>

#include <exception>

#include "common/jsonwriter/writer.h"
#include "common/runtime/logger/encoder.h"
#include "common/runtime/logger/outputs.h"
#include "common/runtime/logger/records.h"
#include "common/timeutil/timetext.h"

namespace quillmere::logger {
namespace {

// A standard stream. Writes are unbuffered; Sync asks the system to flush the
// descriptor, and a descriptor that cannot be synced (a pipe, a terminal, a socket)
// has nothing to flush.
class fdSyncer final : public writeSyncer {
 public:
  fdSyncer(int fd, std::string name) : fd_(fd), w_(fd), name_(std::move(name)) {}
  std::pair<size_t, error> Write(std::string_view bytes) override { return w_.Write(bytes); }
  error Sync() override {
    for (;;) {
      // Retries on EINTR; EINVAL and EROFS mean the descriptor cannot be synced, which counts as
      // success rather than an error.
      if (::fsync(fd_) == 0) return nullptr;
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EINVAL || e == EROFS) return nullptr;
      return SysError("sync " + name_, e);
    }
  }

 private:
  const int fd_;
  fdWriter w_;
  const std::string name_;
};

// An output writer; Sync reaches it only when it is a Syncer.
class writerSyncer final : public writeSyncer {
 public:
  explicit writerSyncer(std::shared_ptr<Writer> w) : w_(std::move(w)) {}
  std::pair<size_t, error> Write(std::string_view bytes) override { return w_->Write(bytes); }
  error Sync() override {
    // Writers that are not Syncers hold nothing to flush, so Sync reports success.
    if (auto* s = dynamic_cast<Syncer*>(w_.get())) return s->Sync();
    return nullptr;
  }

 private:
  const std::shared_ptr<Writer> w_;
};

std::pair<std::shared_ptr<writeSyncer>, error> openOutput(const std::string& name) {
  if (name == "stdout") return {std::make_shared<fdSyncer>(STDOUT_FILENO, "stdout"), nullptr};
  if (name == "stderr") return {std::make_shared<fdSyncer>(STDERR_FILENO, "stderr"), nullptr};
  return {nullptr, NewError("can't open output \"" + name + "\"")};
}

std::pair<std::shared_ptr<Writer>, error> openErrorOutput(const std::vector<std::string>& names) {
  // With no error output names, reports are dropped.
  if (names.empty()) return {std::make_shared<discardWriter>(), nullptr};
  if (names.size() == 1 && names[0] == "stderr") return {std::make_shared<fdWriter>(STDERR_FILENO), nullptr};
  if (names.size() == 1 && names[0] == "stdout") return {std::make_shared<fdWriter>(STDOUT_FILENO), nullptr};
  // More than one name, or any single name other than the two streams, fails and names only the
  // first entry.
  return {nullptr, NewError("can't open error output \"" + names[0] + "\"")};
}

structuredLogger::Clock clockOr(structuredLogger::Clock c) {
  if (c) return c;
  // A missing clock falls back to the system clock, so clock_ is always callable.
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace

std::string callerText(callerPosition pos) {
  std::string_view file = pos.file;
  // Requires last > 0 so a leading slash is not taken as the second separator: "/main.cpp" stays
  // whole, while "a/b/c.cpp" gives last 3, before 1 and the text "b/c.cpp".
  if (const size_t last = file.rfind('/'); last != std::string_view::npos && last > 0) {
    if (const size_t before = file.rfind('/', last - 1); before != std::string_view::npos) {
      file.remove_prefix(before + 1);
    }
  }
  std::string out(file);
  out.push_back(':');
  out.append(std::to_string(pos.line));
  return out;
}

// settings_ is declared before sampler_, so the sampler reads the already moved-in settings;
// reordering those members would break that.
structuredLogger::structuredLogger(encoderSettings settings, std::vector<std::shared_ptr<writeSyncer>> outputs,
                                   std::shared_ptr<Writer> errorOutput, bool sample, Clock clock)
    : settings_(std::move(settings)),
      outputs_(std::move(outputs)),
      errorOutput_(std::move(errorOutput)),
      sampler_(sample ? std::make_unique<sampler>(settings_.sampleFirst, settings_.sampleThereafter) : nullptr),
      clock_(clockOr(std::move(clock))) {}

std::string structuredLogger::encode(std::chrono::system_clock::time_point now, structuredLevel level,
                                     std::string_view message, callerPosition caller,
                                     std::span<const structuredField> fields) const {
  std::string line;
  jsonwriter::Writer w(line, jsonwriter::Options{.escapeHTML = false});
  ObjectEncoder enc(w, line);
  w.BeginObject();
  if (!settings_.timeKey.empty()) {
    if (settings_.timeRFC3339) {
      enc.AddString(settings_.timeKey, timeutil::FormatRFC3339(timeOf(now)));
    } else {
      const timeutil::Time t = timeOf(now);
      w.Key(settings_.timeKey);
      std::string number;
      // Seconds and fraction as one double: sec 10 and nsec 250000000 give 10.25.
      appendJSONNumber(number, static_cast<double>(t.sec) + t.nsec / 1e9);
      writeNumberText(w, line, number);
    }
  }
  if (!settings_.levelKey.empty()) enc.AddString(settings_.levelKey, levelText(level));
  // An unknown caller file leaves the caller member out; Log reports that case separately.
  if (!settings_.callerKey.empty() && !caller.file.empty()) enc.AddString(settings_.callerKey, callerText(caller));
  if (!settings_.messageKey.empty()) enc.AddString(settings_.messageKey, message);
  for (const structuredField& f : fields) {
    // Object writers of the records never fail; a failing one keeps what it wrote.
    if (f.object != nullptr) (void)enc.AddObject(f.key, *f.object);
  }
  w.EndObject();
  line.append(settings_.lineEnding);
  return line;
}

void structuredLogger::report(std::chrono::system_clock::time_point now, std::string_view what) const {
  std::string text = timeutil::FormatTimeText(timeOf(now));
  text.push_back(' ');
  text.append(what);
  text.push_back('\n');
  // Nothing is left to report a failure of the error output to.
  (void)errorOutput_->Write(text);
}

void structuredLogger::Log(structuredLevel level, std::string_view message, callerPosition caller,
                           std::span<const structuredField> fields) {
  // The filter comes before the clock read and the sampler, so filtered entries cost neither and
  // are not counted.
  if (!Enabled(level)) return;
  const auto now = clock_();
  if (sampler_ && !sampler_->allow(level, now)) return;
  // Reported only for entries that passed sampling; the entry is still written, without the
  // caller.
  if (!settings_.callerKey.empty() && caller.file.empty()) report(now, "Logger.check error: failed to get caller");
  std::string line;
  try {
    line = encode(now, level, message, caller, fields);
  } catch (const std::exception& e) {
    report(now, std::string("write error: ") + e.what());
    return;
  } catch (...) {
    report(now, "write error: the entry could not be encoded");
    return;
  }
  for (const auto& out : outputs_) {
    // Each output is written on its own; a failing output is reported and does not stop the
    // others.
    if (auto [n, err] = out->Write(line); err) report(now, "write error: " + ErrorText(err));
  }
}

error structuredLogger::Sync() {
  error first;
  for (const auto& out : outputs_) {
    // Every output is synced even after an error; only the first error is returned.
    if (error err = out->Sync(); err && !first) first = std::move(err);
  }
  return first;
}

std::pair<std::shared_ptr<structuredLogger>, error> buildLogger(const encoderSettings& settings,
                                                              buildOptions options) {
  std::vector<std::shared_ptr<writeSyncer>> outputs;
  for (const std::string& name : settings.outputPaths) {
    auto [out, err] = openOutput(name);
    // Outputs are opened in order; the first bad name ends the build before the error output is
    // opened.
    if (err) return {nullptr, err};
    outputs.push_back(std::move(out));
  }
  std::shared_ptr<Writer> errorOutput = std::move(options.errorOutput);
  if (!errorOutput) {
    auto [opened, err] = openErrorOutput(settings.errorOutputPaths);
    if (err) return {nullptr, err};
    errorOutput = std::move(opened);
  }
  return {std::make_shared<structuredLogger>(settings, std::move(outputs), std::move(errorOutput), settings.sampling,
                                             std::move(options.clock)),
          nullptr};
}

// Sampling is always off here, whatever settings.sampling says, and the error output is resolved
// before the writer is wrapped.
std::pair<std::shared_ptr<structuredLogger>, error> buildLoggerSyncWriter(std::shared_ptr<Writer> writer,
                                                                        const encoderSettings& settings,
                                                                        buildOptions options) {
  std::shared_ptr<Writer> errorOutput = std::move(options.errorOutput);
  if (!errorOutput) {
    auto [opened, err] = openErrorOutput(settings.errorOutputPaths);
    if (err) return {nullptr, err};
    errorOutput = std::move(opened);
  }
  std::vector<std::shared_ptr<writeSyncer>> outputs{std::make_shared<writerSyncer>(std::move(writer))};
  return {std::make_shared<structuredLogger>(settings, std::move(outputs), std::move(errorOutput), false,
                                             std::move(options.clock)),
          nullptr};
}

}  // namespace quillmere::logger

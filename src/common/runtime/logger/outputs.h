// The simple output writers of a logger: the standard streams, the writer that drops
// everything, and `nopCloser`, which makes closing a writer do nothing.
//
// Every writer here is safe to use from several threads: each `Write` is passed to the
// system (or dropped) as a whole, and none keeps state between calls.
#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/runtime/logger/logger.h"

namespace quillmere::logger {

// Passes writes to the wrapped writer and never closes it; `Close` reports success.
class nopCloser final : public Writer {
 public:
  // REQUIRES: `inner` is not null.
  explicit nopCloser(std::shared_ptr<Writer> inner) : inner_(std::move(inner)) {}
  nopCloser(const nopCloser&) = delete;
  nopCloser& operator=(const nopCloser&) = delete;

  std::pair<size_t, error> Write(std::string_view bytes) override { return inner_->Write(bytes); }
  error Close() override { return nullptr; }

 private:
  const std::shared_ptr<Writer> inner_;
};

// Writes to a descriptor it does not own. A short write is continued and an
// interrupted one retried, so a line reaches the descriptor whole unless the system
// fails; a failure is reported with the system's text. `Close` leaves the descriptor
// open.
class fdWriter final : public Writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}
  fdWriter(const fdWriter&) = delete;
  fdWriter& operator=(const fdWriter&) = delete;

  std::pair<size_t, error> Write(std::string_view bytes) override;
  error Close() override { return nullptr; }

 private:
  const int fd_;
};

// Accepts every byte sequence, stores nothing and reports full success.
class discardWriter final : public Writer {
 public:
  std::pair<size_t, error> Write(std::string_view bytes) override { return {bytes.size(), nullptr}; }
  error Close() override { return nullptr; }
};

// Fresh writers for the destinations: the process's standard output and standard
// error wrapped in nopCloser, and the discarding writer wrapped in nopCloser.
std::shared_ptr<Writer> newStdoutWriter();
std::shared_ptr<Writer> newStderrWriter();
std::shared_ptr<Writer> newDiscardWriter();

}  // namespace quillmere::logger

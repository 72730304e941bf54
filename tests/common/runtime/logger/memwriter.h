// Test fixtures for logger output: a writer that keeps every write in memory, and the
// parts of a text line.
#pragma once

#include <mutex>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/runtime/logger/logger.h"

namespace quillmere::logger::logtest {

// Records each Write call as one chunk; counts Close calls.
class memWriter final : public Writer {
 public:
  std::pair<size_t, error> Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mu_);
    chunks_.emplace_back(bytes);
    return {bytes.size(), nullptr};
  }
  error Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++closes_;
    return nullptr;
  }
  std::vector<std::string> chunks() const {
    std::lock_guard<std::mutex> lock(mu_);
    return chunks_;
  }
  int closes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closes_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> chunks_;
  int closes_ = 0;
};

// A text line split after its time field: "YYYY/MM/DD hh:mm:ss.uuuuuu " and the rest.
// `ok` is false when the line does not start with a time of that shape.
struct splitLine {
  bool ok = false;
  std::string rest;
};

inline splitLine splitTime(const std::string& line) {
  static const std::regex time(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )");
  std::smatch m;
  if (!std::regex_search(line, m, time)) return {};
  return {true, line.substr(static_cast<size_t>(m.length(0)))};
}

}  // namespace quillmere::logger::logtest

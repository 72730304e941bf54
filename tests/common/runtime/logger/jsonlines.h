// Test fixtures for JSON lines: loggers of their own, line splitting and parsing in
// document order.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/runtime/logger/logger.h"

namespace quillmere::logger::logtest {

using ojson = nlohmann::ordered_json;

// Falls back to - when the host name cannot be read; the byte left out of the size keeps the
// zeroed buffer terminated even if the name is truncated.
inline std::string hostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "-";
  return buf;
}

// The atomic counter gives each call a new suffix, e.g. base-1 and then base-2, even across
// threads.
inline std::string uniqueName(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "-" + std::to_string(++counter);
}

// A creation error is reported with EXPECT, so the test goes on with whatever Create returned.
inline std::shared_ptr<Log> makeLogger(const std::string& base, const std::string& format,
                                       const logger::LogLevel& level, const Destination& destination = kSTDERR) {
  Config c;
  c.Name = uniqueName(base);
  c.Destination = destination;
  c.LogFormat = format;
  c.LogLevel = level;
  c.ServiceName = "SCRIPTING-PLUGIN";
  auto [log, err] = Create(c);
  EXPECT_EQ(err, nullptr) << ErrorText(err);
  return log;
}

// The lines of `out`; every line must end with a line feed.
inline std::vector<std::string> splitLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
  return lines;
}

inline ojson parse(const std::string& line) {
  // Parsing without exceptions gives a discarded value on bad input, which is reported as a test
  // failure.
  ojson j = ojson::parse(line, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << line;
  return j;
}

// Keys come out in document order because ordered_json keeps insertion order; a non-object gives
// an empty list.
inline std::vector<std::string> keysOf(const ojson& j) {
  std::vector<std::string> keys;
  if (!j.is_object()) return keys;
  for (const auto& [key, value] : j.items()) keys.push_back(key);
  return keys;
}

using keyList = std::vector<std::string>;

}  // namespace quillmere::logger::logtest

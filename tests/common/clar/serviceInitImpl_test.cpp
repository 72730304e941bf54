/*
 * Tests that serviceInit takes the config and log paths from given argument positions, falling
 * back to the defaults when a position is missing or holds an empty string. It also checks that
 * the factory hands out one shared instance.
 */
#include "common/clar/serviceInitImpl.h"

#include <gtest/gtest.h>

namespace quillmere::clar {
namespace {

TEST(ServiceInit, PathsFromArgumentsOrDefaults) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* config;
    const char* log;
  };
  const Row rows[] = {
      {"no arguments", {"prog"}, "cfg.json", "plugin.log"},
      {"config only", {"prog", "my.json"}, "my.json", "plugin.log"},
      {"empty config falls back", {"prog", ""}, "cfg.json", "plugin.log"},
      {"both", {"prog", "my.json", "my.log"}, "my.json", "my.log"},
      {"empty log falls back", {"prog", "my.json", ""}, "my.json", "plugin.log"},
  };
  for (const auto& row : rows) {
    serviceInit s;
    // Indexes 1 and 2 pick the config and log arguments, since element 0 is the program name.
    s.SetupOsArgs("cfg.json", "plugin.log", row.args, 1, 2);
    EXPECT_EQ(s.GetConfigPath(), row.config) << row.name;
    EXPECT_EQ(s.GetLogPath(), row.log) << row.name;
  }
}

TEST(ServiceInit, OneValuePerProcess) {
  // Two calls returning the same address show the instance is shared.
  EXPECT_EQ(&ServiceInitFactoryImpl::GetServiceInit(), &ServiceInitFactoryImpl::GetServiceInit());
}

}  // namespace
}  // namespace quillmere::clar

/*
 * Checks DecodeConfig, which turns a JSON text into a configuration record and returns it with an
 * error that is null on success. The tests cover key matching without letter case, absent and null
 * keys, reading only the first JSON value, the fallback for log level names, and texts refused for
 * their shape or member types.
 */
#include "model/config.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::model {
namespace {

TEST(DecodeConfig, ReadsEveryKeyCaseInsensitively) {
  // Key case differs at both levels, and the unknown somethingElse array must be skipped without
  // an error.
  auto [cfg, err] = DecodeConfig(R"({
    "PLUGINPATH": {"Command": "/scripting/command"},
    "agentPath": {"DATA": "/scripting/data"},
    "scriptTimeout": "90s",
    "RequestTimeout": "1m30s",
    "logLevel": "debug",
    "maxLogFileSizeInMB": 12,
    "oldLogFileToKeep": 3,
    "validateScriptBody": true,
    "outOfScheduleMsg": "late: ",
    "somethingElse": [1, 2, 3]
  })");
  // The streamed message is built only when the assertion fails, so err is non-null whenever
  // Error() is called.
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(cfg.PluginPath.Command, "/scripting/command");
  EXPECT_EQ(cfg.AgentPath.Data, "/scripting/data");
  EXPECT_EQ(cfg.ScriptTimeout, "90s");
  EXPECT_EQ(cfg.RequestTimeout, "1m30s");
  ASSERT_TRUE(cfg.LogLevel.has_value());
  EXPECT_EQ(*cfg.LogLevel, logger::kDEBUG);
  EXPECT_EQ(cfg.MaxLogFileSizeInMB, 12);
  EXPECT_EQ(cfg.OldLogFileToKeep, 3);
  EXPECT_TRUE(cfg.ValidateScriptBody);
  EXPECT_EQ(cfg.OutOfScheduleMsg, "late: ");
}

TEST(DecodeConfig, AbsentAndNullKeysStayEmpty) {
  auto [cfg, err] = DecodeConfig(R"({"logLevel": null, "scriptTimeout": null})");
  ASSERT_EQ(err, nullptr);
  // A null key, like an absent one, leaves the optional empty and the strings and bool at their
  // defaults.
  EXPECT_FALSE(cfg.LogLevel.has_value());
  EXPECT_EQ(cfg.ScriptTimeout, "");
  EXPECT_EQ(cfg.PluginPath.Command, "");
  EXPECT_FALSE(cfg.ValidateScriptBody);
}

TEST(DecodeConfig, OnlyTheFirstValueIsRead) {
  // Only the first object is decoded; the second object and the trailing words are neither used
  // nor reported.
  auto [cfg, err] = DecodeConfig(R"({"scriptTimeout": "5s"} {"scriptTimeout": "9s"} trailing garbage)");
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(cfg.ScriptTimeout, "5s");
}

TEST(DecodeConfig, UnrecognisedLevelNamesReadAsInfo) {
  struct Row {
    const char* json;
    logger::LogLevel want;
  };
  // Matching ignores case, so "Debug" is the debug level; an unknown name, or even a number, still
  // decodes, as the info level.
  const Row rows[] = {
      {R"({"logLevel": "warn"})", logger::kWARN},
      {R"({"logLevel": "Debug"})", logger::kDEBUG},
      {R"({"logLevel": "verbose"})", logger::kINFO},
      {R"({"logLevel": 7})", logger::kINFO},
  };
  for (const auto& row : rows) {
    auto [cfg, err] = DecodeConfig(row.json);
    ASSERT_EQ(err, nullptr) << row.json;
    ASSERT_TRUE(cfg.LogLevel.has_value()) << row.json;
    EXPECT_EQ(cfg.LogLevel->name, row.want.name) << row.json;
  }
}

// Each row must fail: the timeouts are texts, the sizes are integers, the flag is a JSON boolean,
// and the path members are objects whose members are texts.
TEST(DecodeConfig, RefusesWhatIsNotAConfiguration) {
  const char* rows[] = {
      "",                                  // empty file
      "not json",                          // not JSON
      "null",                              // no record at all
      "[1, 2]",                            // not an object
      R"({"requestTimeout": 5})",          // number where a text is expected
      R"({"validateScriptBody": "yes"})",  // text where a boolean is expected
      R"({"maxLogFileSizeInMB": 1.5})",    // fraction where an integer is expected
      R"({"pluginPath": "/scripting"})",   // text where an object is expected
      R"({"pluginPath": {"command": 1}})",
  };
  for (const char* row : rows) {
    auto [cfg, err] = DecodeConfig(row);
    EXPECT_NE(err, nullptr) << "accepted: " << row;
  }
}

}  // namespace
}  // namespace quillmere::model

// The structured-logger settings a logger's configuration gives: keys by format, the
// level filter, and outputs and sampling by destination.
#include "common/runtime/logger/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::logger {
namespace {

using keyList = std::vector<std::string>;

// A JSON config sets only the caller key, so the six other keys joined must be the empty string.
// Any other format value, including an empty one and lowercase "json", gets the text key set,
// which shows the "JSON" match is case-sensitive.
TEST(EncoderConfig, KeysByFormat) {
  Config json;
  json.LogFormat = "JSON";
  json.Destination = kSTDOUT;
  const encoderSettings j = GetEncoderConfig(json);
  EXPECT_EQ(j.callerKey, "Caller");
  EXPECT_EQ(j.messageKey + j.levelKey + j.timeKey + j.nameKey + j.functionKey + j.stacktraceKey, "");
  EXPECT_TRUE(j.timeRFC3339);
  EXPECT_EQ(j.lineEnding, "\n");
  EXPECT_EQ(j.errorOutputPaths, (keyList{"stderr"}));

  for (const char* format : {"Text", "", "json"}) {
    Config text;
    text.LogFormat = format;
    const encoderSettings t = GetEncoderConfig(text);
    const keyList keys = {t.messageKey, t.levelKey, t.timeKey, t.nameKey, t.functionKey, t.stacktraceKey, t.callerKey};
    EXPECT_EQ(keys, (keyList{"msg", "level", "ts", "logger", "", "stacktrace", "caller"})) << format;
    EXPECT_FALSE(t.timeRFC3339) << format;
  }
}

// Each row maps a logger level to the structured level filter: TRACE folds into debug, FATAL into
// dpanic, and OFF, a default-constructed level and an unrecognised one all fall back to info.
TEST(EncoderConfig, LevelFilter) {
  struct Row {
    const char* name;
    logger::LogLevel level;
    structuredLevel want;
  };
  const Row rows[] = {
      {"TRACE", kTRACE, structuredLevel::debug},  {"DEBUG", kDEBUG, structuredLevel::debug},
      {"INFO", kINFO, structuredLevel::info},     {"WARN", kWARN, structuredLevel::warn},
      {"ERROR", kERROR, structuredLevel::error},  {"FATAL", kFATAL, structuredLevel::dpanic},
      {"OFF", kOFF, structuredLevel::info},       {"unset", logger::LogLevel{}, structuredLevel::info},
      {"unknown", logger::LogLevel{45, "X     ", "\"X\""}, structuredLevel::info},
  };
  for (const Row& r : rows) {
    Config c;
    c.LogFormat = "JSON";
    c.LogLevel = r.level;
    // The levels are compared by their text rather than as values.
    EXPECT_EQ(levelText(GetEncoderConfig(c).level), levelText(r.want)) << r.name;
  }
}

// Only FILE turns sampling off, and DISCARD samples although it has no output paths. An unset
// Destination, or one built from 7, is written back into the Config as kFILE.
TEST(EncoderConfig, OutputsAndSamplingByDestination) {
  struct Row {
    const char* name;
    Destination given;
    Destination stored;
    keyList outputs;
    bool sampling;
  };
  const Row rows[] = {
      {"STDOUT", kSTDOUT, kSTDOUT, {"stdout"}, true},
      {"STDERR", kSTDERR, kSTDERR, {"stderr"}, true},
      {"MEMORY", kMEMORY, kMEMORY, {"memory://"}, true},
      {"DISCARD", kDISCARD, kDISCARD, {}, true},
      {"FILE", kFILE, kFILE, {}, false},
      {"unset becomes FILE", Destination{}, kFILE, {}, false},
      {"order 7 becomes FILE", Destination{7, "\"X\""}, kFILE, {}, false},
  };
  for (const Row& r : rows) {
    Config c;
    c.Destination = r.given;
    const encoderSettings s = GetEncoderConfig(c);
    EXPECT_EQ(s.outputPaths, r.outputs) << r.name;
    EXPECT_EQ(s.sampling, r.sampling) << r.name;
    // Checks c after the call, so GetEncoderConfig normalises the Destination of the Config it is
    // given in place.
    EXPECT_EQ(c.Destination, r.stored) << r.name;
  }
}

}  // namespace
}  // namespace quillmere::logger

/*
 * Checks the logger's configuration values: the seven level constants and their JSON text, the
 * destination constants, parsing of levels and destinations from JSON with their fallbacks, and
 * the Config accessors that supply defaults. The level and destination checks are table driven,
 * and each row tags its failures with its own name or value. The accessor tests show defaults
 * being stored back into the public fields, with the level as the one value that is never stored.
 * fileName either returns a set path or derives one from the logger name.
 */
#include "common/runtime/logger/config.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace quillmere::logger {
namespace {

// Each name is padded with spaces to six characters, and each value is the quoted JSON string;
// MarshalLevel of a default LogLevel gives an empty string.
TEST(Levels, Constants) {
  struct Row {
    const LogLevel* level;
    int order;
    const char* name;
    const char* value;
  };
  const Row rows[] = {
      {&kOFF, 0, "OFF   ", "\"OFF\""},      {&kFATAL, 10, "FATAL ", "\"FATAL\""}, {&kERROR, 20, "ERROR ", "\"ERROR\""},
      {&kWARN, 30, "WARN  ", "\"WARN\""},   {&kINFO, 40, "INFO  ", "\"INFO\""},   {&kDEBUG, 50, "DEBUG ", "\"DEBUG\""},
      {&kTRACE, 60, "TRACE ", "\"TRACE\""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.level->order, r.order) << r.name;
    EXPECT_EQ(r.level->name, r.name) << r.name;
    EXPECT_EQ(r.level->value, r.value) << r.name;
    EXPECT_EQ(MarshalLevel(*r.level), r.value) << r.name;
  }
  EXPECT_EQ(MarshalLevel(LogLevel{}), "");
}

// Matching ignores letter case and whitespace outside the quotes; a space inside the quotes, an
// unknown name, null, a number, unquoted text or empty input all fall back to INFO.
TEST(Levels, ReadFromJson) {
  struct Row {
    const char* raw;
    const LogLevel* want;
  };
  const Row rows[] = {
      {"\"warn\"", &kWARN},   {"\"Debug\"", &kDEBUG},  {"\"debug\"", &kDEBUG},
      {"\"OFF\"", &kOFF},     {"\"fatal\"", &kFATAL},  {"  \"trace\"\n", &kTRACE},
      {"\"error\"", &kERROR}, {"\"verbose\"", &kINFO}, {"null", &kINFO},
      {"40", &kINFO},         {"\" warn\"", &kINFO},   {"warn", &kINFO},
      {"", &kINFO},
  };
  for (const Row& r : rows) EXPECT_EQ(UnmarshalLevel(r.raw), *r.want) << r.raw;
}

// kMEMORY shares order 2 with kSTDOUT yet compares unequal, so equality also compares the value;
// parsing never yields kMEMORY, and "memory", null and numbers all fall back to kFILE.
TEST(Destinations, ConstantsAndJson) {
  EXPECT_EQ(kFILE, (Destination{1, "\"FILE\""}));
  EXPECT_EQ(kSTDOUT, (Destination{2, "\"STDOUT\""}));
  EXPECT_EQ(kSTDERR, (Destination{3, "\"STDERR\""}));
  EXPECT_EQ(kDISCARD, (Destination{4, "\"DISCARD\""}));
  EXPECT_EQ(kMEMORY, (Destination{2, "\"MEMORY\""}));
  EXPECT_NE(kMEMORY, kSTDOUT);
  EXPECT_EQ(MarshalDestination(kSTDERR), "\"STDERR\"");
  EXPECT_EQ(MarshalDestination(Destination{}), "");

  struct Row {
    const char* raw;
    const Destination* want;
  };
  const Row rows[] = {
      {"\"stdout\"", &kSTDOUT}, {"\"Stderr\"", &kSTDERR}, {"\"DISCARD\"", &kDISCARD}, {"\"file\"", &kFILE},
      {"\"memory\"", &kFILE},   {"\"MEMORY\"", &kFILE},   {"null", &kFILE},           {"3", &kFILE},
  };
  for (const Row& r : rows) EXPECT_EQ(UnmarshalDestination(r.raw), *r.want) << r.raw;
}

// Orders 1 to 4 and kMEMORY are valid; a default, order 5 even with a value, 7 and -1 are invalid.
TEST(Destinations, Validity) {
  struct Row {
    Destination d;
    bool invalid;
  };
  const Row rows[] = {
      {Destination{}, true},
      {kFILE, false},
      {kSTDOUT, false},
      {kSTDERR, false},
      {kDISCARD, false},
      {kMEMORY, false},
      {Destination{5, "\"X\""}, true},
      {Destination{7, ""}, true},
      {Destination{-1, ""}, true},
  };
  for (const Row& r : rows) EXPECT_EQ(IsInvalid(r.d), r.invalid) << r.d.order << r.d.value;
}

// A MaxSize of -3 counts as unset and reads as 20. After the getters and setLogFormat have run,
// every public field holds the value its getter returned, and LogFormat becomes Text.
TEST(ConfigAccessors, DefaultsWrittenBack) {
  Config c;
  c.MaxSize = -3;
  EXPECT_EQ(c.maxSize(), 20);
  EXPECT_EQ(c.maxAge(), 30);
  EXPECT_EQ(c.maxBackups(), 5);
  EXPECT_EQ(c.filler(), "-");
  EXPECT_EQ(c.destination(), kFILE);
  EXPECT_EQ(c.name(), "test_logger");
  EXPECT_EQ(c.serviceName(), "test_logger");
  c.setLogFormat();
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxAge, 30);
  EXPECT_EQ(c.MaxBackups, 5);
  EXPECT_EQ(c.Filler, "-");
  EXPECT_EQ(c.Destination, kFILE);
  EXPECT_EQ(c.Name, "test_logger");
  EXPECT_EQ(c.ServiceName, "test_logger");
  EXPECT_EQ(c.LogFormat, "Text");

  // The level reads as INFO but stays unset.
  EXPECT_EQ(c.logLevel(), kINFO);
  EXPECT_EQ(c.LogLevel, LogLevel{});
  EXPECT_EQ(c.calldepth(), 0);
}

// Set values pass through the getters and setLogFormat unchanged, and a negative RelativeCallDepth
// reads as 0.
TEST(ConfigAccessors, SetValuesKept) {
  Config c;
  c.MaxSize = 7;
  c.MaxAge = 2;
  c.MaxBackups = 1;
  c.Filler = "nohost";
  c.Destination = kMEMORY;
  c.LogLevel = kDEBUG;
  c.LogFormat = "JSON";
  c.RelativeCallDepth = 3;
  EXPECT_EQ(c.maxSize(), 7);
  EXPECT_EQ(c.maxAge(), 2);
  EXPECT_EQ(c.maxBackups(), 1);
  EXPECT_EQ(c.filler(), "nohost");
  EXPECT_EQ(c.destination(), kMEMORY);
  EXPECT_EQ(c.logLevel(), kDEBUG);
  c.setLogFormat();
  EXPECT_EQ(c.LogFormat, "JSON");
  EXPECT_EQ(c.calldepth(), 3);
  c.RelativeCallDepth = -2;
  EXPECT_EQ(c.calldepth(), 0);
}

// A set FileName is returned as given, .. included, and Name stays empty; without one, the path
// ends in the name plus .log and is stored back, and a set Name has its spaces removed and follows
// a hyphen.
TEST(ConfigFileName, Paths) {
  Config given;
  given.FileName = "logs/../my.log";
  EXPECT_EQ(given.fileName(), "logs/../my.log");
  EXPECT_EQ(given.Name, "") << "a set FileName does not look at Name";

  Config unnamed;
  const std::string path = unnamed.fileName();
  EXPECT_TRUE(std::regex_match(path, std::regex("(.*/)?test_logger\\.log"))) << path;
  EXPECT_EQ(unnamed.FileName, path);
  EXPECT_EQ(unnamed.Name, "test_logger");
  // The derived path has no ./ segment.
  EXPECT_EQ(path.find("./"), std::string::npos) << path;

  Config named;
  named.Name = "Task Runner 2";
  const std::string namedPath = named.fileName();
  EXPECT_TRUE(std::regex_match(namedPath, std::regex("(.*/)?test_logger-TaskRunner2\\.log"))) << namedPath;
  EXPECT_EQ(named.Name, "Task Runner 2");
}

}  // namespace
}  // namespace quillmere::logger

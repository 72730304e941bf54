// Logger configuration: levels, destinations and the `Config` record.
//
// Values are plain data; a logger owns its own `Config` copy. Defaults are applied by
// the accessors and written back into the record, except the level: an unset level
// stays unset and reads as INFO every time.
#pragma once

#include <string>
#include <string_view>

namespace quillmere::logger {

struct LogLevel {
  int order = 0;
  std::string name;   // padded with blanks to 6 characters; empty when unset
  std::string value;  // the JSON form: the name in double quotes
  friend bool operator==(const LogLevel&, const LogLevel&) = default;
};

extern const LogLevel kOFF, kFATAL, kERROR, kWARN, kINFO, kDEBUG, kTRACE;

// JSON forms. Writing gives `value` ("" for the unset level). Reading trims white
// space, upper-cases and compares with each level's `value`; anything else is INFO.
std::string MarshalLevel(const LogLevel& l);
LogLevel UnmarshalLevel(std::string_view rawJson);

struct Destination {
  int order = 0;
  std::string value;
  friend bool operator==(const Destination&, const Destination&) = default;
};

extern const Destination kFILE, kSTDOUT, kSTDERR, kDISCARD, kMEMORY;

std::string MarshalDestination(const Destination& d);
// Anything but FILE, STDOUT, STDERR and DISCARD reads as FILE.
Destination UnmarshalDestination(std::string_view rawJson);
// Order outside 1..4.
bool IsInvalid(const Destination& d);

using LogFormat = std::string;

struct Config {
  std::string Name;
  std::string FileName;
  long long MaxSize = 0;
  long long MaxAge = 0;
  long long MaxBackups = 0;
  std::string ServiceName;
  std::string ServiceVersion;
  std::string ServiceOwner;
  std::string CommitSHA;
  std::string BuildNumber;
  std::string BuildVersion;
  std::string CurrentEnvironment;
  std::string Filler;
  logger::LogLevel LogLevel;
  logger::Destination Destination;
  logger::LogFormat LogFormat;
  int RelativeCallDepth = 0;

  // A field-by-field copy.
  Config Clone() const { return *this; }

  // Accessors: each returns its field with the default applied. Every default except
  // the level's is written back into this record, so later readers see it.
  int calldepth() const;                // RelativeCallDepth when > 0, else 0
  logger::Destination destination();    // FILE when invalid
  std::string filler();                 // "-" when empty
  logger::LogLevel logLevel() const;    // INFO when unset; never written back
  long long maxAge();                   // 30 days when <= 0
  long long maxBackups();               // 5 when <= 0
  long long maxSize();                  // 20 megabytes when <= 0
  std::string name();                   // the process name when empty
  std::string serviceName();            // the process name when empty
  // Sets LogFormat to "Text" when it is empty.
  void setLogFormat();
  // The log file path: FileName when set; otherwise "<invocation folder>/<stem>.log",
  // cleaned, where the stem is the process name, followed by "-" and Name without
  // blanks when Name differs from the process name. The path is stored in FileName.
  std::string fileName();
};

}  // namespace quillmere::logger

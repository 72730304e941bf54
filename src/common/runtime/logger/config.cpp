/*
 * Defines the fixed levels and destinations, reads and writes their JSON forms, and gives the
 * Config accessors that fill in defaults. Unmarshalling normalises the raw JSON text and compares
 * it with each constant's quoted value, falling back to INFO or FILE. Most accessors store their
 * default back into the record, so fileName's call to name() also leaves Name set.
 */
#include "common/runtime/logger/config.h"

#include <cctype>

#include "common/runtime/util/util.h"

namespace quillmere::logger {

// Constant-initialised, so loggers used during other units' static initialisation
// already see the values.
constinit const LogLevel kOFF{0, "OFF   ", "\"OFF\""};
constinit const LogLevel kFATAL{10, "FATAL ", "\"FATAL\""};
constinit const LogLevel kERROR{20, "ERROR ", "\"ERROR\""};
constinit const LogLevel kWARN{30, "WARN  ", "\"WARN\""};
constinit const LogLevel kINFO{40, "INFO  ", "\"INFO\""};
constinit const LogLevel kDEBUG{50, "DEBUG ", "\"DEBUG\""};
constinit const LogLevel kTRACE{60, "TRACE ", "\"TRACE\""};

constinit const Destination kFILE{1, "\"FILE\""};
constinit const Destination kSTDOUT{2, "\"STDOUT\""};
constinit const Destination kSTDERR{3, "\"STDERR\""};
constinit const Destination kDISCARD{4, "\"DISCARD\""};
constinit const Destination kMEMORY{2, "\"MEMORY\""};

namespace {

// The raw JSON text without surrounding white space, upper-cased.
std::string normalise(std::string_view raw) {
  // Only these six ASCII white-space characters are trimmed, independent of the C locale.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!raw.empty() && space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && space(raw.back())) raw.remove_suffix(1);
  std::string out(raw);
  // The cast to unsigned char keeps bytes above 127 from reaching std::toupper as negative values,
  // which is undefined.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string MarshalLevel(const LogLevel& l) { return l.value; }

LogLevel UnmarshalLevel(std::string_view rawJson) {
  const std::string text = normalise(rawJson);
  // The quotes take part in the match: ` "warn" ` becomes `"WARN"` and gives kWARN, while an
  // unquoted `warn` becomes `WARN`, matches nothing and gives kINFO.
  for (const LogLevel* l : {&kOFF, &kFATAL, &kERROR, &kWARN, &kINFO, &kDEBUG, &kTRACE}) {
    if (text == l->value) return *l;
  }
  return kINFO;
}

std::string MarshalDestination(const Destination& d) { return d.value; }

Destination UnmarshalDestination(std::string_view rawJson) {
  const std::string text = normalise(rawJson);
  // kMEMORY is not in this list, so its JSON text reads back as kFILE.
  for (const Destination* d : {&kFILE, &kSTDOUT, &kSTDERR, &kDISCARD}) {
    if (text == d->value) return *d;
  }
  return kFILE;
}

bool IsInvalid(const Destination& d) { return d.order < 1 || d.order > 4; }

int Config::calldepth() const { return RelativeCallDepth > 0 ? RelativeCallDepth : 0; }

Destination Config::destination() {
  if (IsInvalid(Destination)) Destination = kFILE;
  return Destination;
}

std::string Config::filler() {
  if (Filler.empty()) Filler = "-";
  return Filler;
}

// Unset is told by an empty name, not by order 0, so kOFF (order 0, name "OFF   ") stays OFF.
LogLevel Config::logLevel() const { return LogLevel.name.empty() ? kINFO : LogLevel; }

long long Config::maxAge() {
  if (MaxAge <= 0) MaxAge = 30;
  return MaxAge;
}

long long Config::maxBackups() {
  if (MaxBackups <= 0) MaxBackups = 5;
  return MaxBackups;
}

long long Config::maxSize() {
  if (MaxSize <= 0) MaxSize = 20;
  return MaxSize;
}

std::string Config::name() {
  if (Name.empty()) Name = util::ProcessName();
  return Name;
}

std::string Config::serviceName() {
  if (ServiceName.empty()) ServiceName = util::ProcessName();
  return ServiceName;
}

void Config::setLogFormat() {
  if (LogFormat.empty()) LogFormat = "Text";
}

std::string Config::fileName() {
  if (!FileName.empty()) return FileName;
  const std::string process = util::ProcessName();
  std::string stem = process;
  // name() stores the process name into an empty Name, so an unset Name gives the bare stem;
  // process "svc" with Name "My Job" gives "<invocation folder>/svc-MyJob.log".
  if (name() != process) {
    stem.push_back('-');
    for (char c : Name) {
      if (c != ' ') stem.push_back(c);
    }
  }
  FileName = util::CleanPath(util::InvocationPath() + "/" + stem + ".log");
  return FileName;
}

}  // namespace quillmere::logger

/*
 * Splits the plugin's standard-error text into log entries, turns the three time texts the tests
 * meet into system_clock points, writes points back as RFC 3339, and checks a logged file and line
 * against the source tree. ParseLog runs each line through the anchored header pattern: a matching
 * line starts a LogEntry, and any other line extends the previous entry's message or, before any
 * header, goes to stray. The three time parsers check a fixed layout with sscanf and read an
 * optional fraction with Fraction. All three end in FromFields, which reads the fields as UTC
 * shifted back by a minutes offset.
 */
#include "log_lines.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "harness.h"

namespace quillmere::e2e {
namespace {

// Built once on first call and shared by every later call. Groups 1 to 7 are the time, host,
// service, transaction ID (may be empty), caller file, caller line and six-wide level. The whole
// match also takes the space after the level, so the message starts right where the match ends.
const std::regex& HeaderPattern() {
  static const std::regex pattern(
      R"(^(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6}) (\S+) (\S+) (\S*) ([^ :]+):(\d+): )"
      R"((TRACE |DEBUG |INFO  |WARN  |ERROR |FATAL ) )");
  return pattern;
}

std::optional<SysTime> FromFields(int year, int month, int day, int hour, int minute, int second,
                                  long long nanos, int offset_minutes) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC and only its -1 result is rejected.
  const time_t secs = ::timegm(&tm);
  if (secs == static_cast<time_t>(-1)) return std::nullopt;
  // The offset is subtracted because the fields are wall time at that offset: 10:00:35 with +120
  // minutes gives 08:00:35 UTC. The nanoseconds are added last, cast to the clock's resolution.
  return std::chrono::system_clock::from_time_t(secs) - std::chrono::minutes(offset_minutes) +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(
             std::chrono::nanoseconds(nanos));
}

// Reads "[.digits]" at text[pos...] into nanoseconds; advances pos.
bool Fraction(const std::string& text, size_t& pos, long long* nanos) {
  *nanos = 0;
  // No dot means no fraction, which is valid and leaves nanos at 0.
  if (pos >= text.size() || text[pos] != '.') return true;
  ++pos;
  int digits = 0;
  long long value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    // A tenth digit makes the whole text invalid rather than being dropped.
    if (digits == 9) return false;
    value = value * 10 + (text[pos] - '0');
    ++digits;
    ++pos;
  }
  // A dot with no digit after it is rejected.
  if (digits == 0) return false;
  // Scales to nanoseconds: ".25" reads 25 from two digits and is multiplied by 10 seven times,
  // giving 250000000.
  for (int i = digits; i < 9; ++i) value *= 10;
  *nanos = value;
  return true;
}

std::string Format(SysTime t, int offset_minutes) {
  // Shifting the seconds by the offset before gmtime_r prints the wall time at that offset; only
  // whole seconds are printed.
  const time_t secs = std::chrono::system_clock::to_time_t(t) + offset_minutes * 60;
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (offset_minutes == 0) return out + "Z";
  // For 120 the suffix is "+02:00" (120/60 = 2, 120%60 = 0); a negative offset takes '-' and the
  // absolute values.
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset_minutes < 0 ? '-' : '+',
                std::abs(offset_minutes) / 60, std::abs(offset_minutes) % 60);
  return out + buf;
}

}  // namespace

ParsedLog ParseLog(const std::string& err) {
  ParsedLog log;
  // An empty text counts as ending with a line feed.
  log.ends_with_line_feed = err.empty() || err.back() == '\n';
  size_t pos = 0;
  while (pos < err.size()) {
    size_t end = err.find('\n', pos);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(pos, end - pos);
    // Moving past the line feed means a final '\n' ends the loop without adding an empty line,
    // while empty lines between lines are kept.
    pos = end + 1;
    std::smatch m;
    // The pattern is anchored at the start, so only the first characters can match. Searching a
    // 600-character prefix bounds the work on very long lines, while the message is still cut from
    // the full line.
    const std::string prefix = line.substr(0, 600);
    if (std::regex_search(prefix, m, HeaderPattern())) {
      LogEntry e;
      e.time = m[1];
      e.host = m[2];
      e.service = m[3];
      e.transaction_id = m[4];
      e.caller_file = m[5];
      e.caller_line = std::stoi(m[6]);
      e.level = m[7];
      e.message = line.substr(static_cast<size_t>(m.length(0)));
      log.entries.push_back(std::move(e));
    } else if (!log.entries.empty()) {
      // Header-less lines after the first entry belong to that entry's message, rejoined with the
      // line feed the split removed.
      log.entries.back().message += "\n" + line;
    } else {
      log.stray.push_back(line);
    }
  }
  return log;
}

std::vector<LogEntry> FindEntries(const ParsedLog& log, std::string_view fragment) {
  std::vector<LogEntry> found;
  for (const auto& e : log.entries) {
    // A substring match, so one fragment can select several entries; callers check the count.
    if (e.message.find(fragment) != std::string::npos) found.push_back(e);
  }
  return found;
}

std::optional<SysTime> ParseLogTime(const std::string& text) {
  int y, mo, d, h, mi, s, micros;
  char tail;
  // The length must be exactly 26 and exactly seven fields must convert, so the trailing %c must
  // find nothing after the six fraction digits.
  if (text.size() != 26 || std::sscanf(text.c_str(), "%4d/%2d/%2d %2d:%2d:%2d.%6d%c", &y, &mo, &d,
                                       &h, &mi, &s, &micros, &tail) != 7) {
    return std::nullopt;
  }
  // Microseconds times 1000 give nanoseconds; log times are read as UTC.
  return FromFields(y, mo, d, h, mi, s, micros * 1000LL, 0);
}

std::optional<SysTime> ParseRfc3339(const std::string& text) {
  int y, mo, d, h, mi, s, n = 0;
  // %n stores how many characters were consumed. Requiring 19 pins "YYYY-MM-DDTHH:MM:SS" to its
  // fixed width, so the fraction or zone starts at index 19.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 ||
      n != 19) {
    return std::nullopt;
  }
  size_t pos = 19;
  long long nanos = 0;
  if (!Fraction(text, pos, &nanos)) return std::nullopt;
  // "Z" must be the whole remainder; anything else must be a six-character numeric offset.
  if (text.substr(pos) == "Z") return FromFields(y, mo, d, h, mi, s, nanos, 0);
  int oh, om;
  char sign;
  if (text.size() - pos != 6 ||
      std::sscanf(text.c_str() + pos, "%c%2d:%2d", &sign, &oh, &om) != 3 ||
      (sign != '+' && sign != '-')) {
    return std::nullopt;
  }
  // "-05:30" gives -(5*60 + 30) = -330 minutes, and FromFields subtracts it, so the instant moves
  // five and a half hours later.
  const int offset = (sign == '-' ? -1 : 1) * (oh * 60 + om);
  return FromFields(y, mo, d, h, mi, s, nanos, offset);
}

std::optional<SysTime> ParseTimeText(const std::string& text) {
  int y, mo, d, h, mi, s, n = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 ||
      n != 19) {
    return std::nullopt;
  }
  size_t pos = 19;
  long long nanos = 0;
  // Only UTC written as " +0000 UTC", right after the optional fraction, is accepted.
  if (!Fraction(text, pos, &nanos) || text.substr(pos) != " +0000 UTC") return std::nullopt;
  return FromFields(y, mo, d, h, mi, s, nanos, 0);
}

std::string FormatRfc3339(SysTime t) { return Format(t, 0); }
std::string FormatRfc3339PlusTwo(SysTime t) { return Format(t, 120); }

std::string HostName() {
  char buf[256] = {};
  // The buffer is zeroed and gethostname gets one byte less than its size, so the last byte stays
  // NUL even if the name is cut.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "-";
  return buf;
}

bool SourceNear(const std::string& short_path, int line, std::string_view fragment,
                std::string* where) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The leading slash makes "a/b.cpp" match only whole path elements, not a path ending in
  // "xa/b.cpp".
  const std::string suffix = "/" + short_path;
  // Errors are reported through ec instead of thrown, and the loop stops on the first one as well
  // as at the end.
  for (fs::recursive_directory_iterator it(SourceDir() + "/src", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (path.size() < suffix.size() ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    *where = path;
    std::ifstream in(path);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
      if (n >= line - 3 && n <= line + 3 && text.find(fragment) != std::string::npos) return true;
    }
    return false;
  }
  *where = "no file ending in " + suffix + " under " + SourceDir() + "/src";
  return false;
}

}  // namespace quillmere::e2e

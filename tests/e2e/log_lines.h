// The plugin's text log lines on standard error, parsed back into their
// fields, and the time texts that appear in results and log lines.
//
// A text line is "<time> <host> <service> <transaction ID> <file>:<line>:
// <level, 6 wide> <message>" and ends with a line feed. A message may itself
// hold line feeds (the detailed form of an error value): lines that do not
// start with a header belong to the message of the entry before them.
#ifndef QUILLMERE_TESTS_E2E_LOG_LINES_H_
#define QUILLMERE_TESTS_E2E_LOG_LINES_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::e2e {

using SysTime = std::chrono::system_clock::time_point;

struct LogEntry {
  std::string time;     // "2026/03/09 08:00:35.123456"
  std::string host;
  std::string service;
  std::string transaction_id;
  std::string caller_file;  // the last two path elements, e.g. "listeners/handler.cpp"
  int caller_line = 0;
  std::string level;        // "INFO  ", "ERROR " ... (six characters)
  std::string message;      // without the final line feed
};

struct ParsedLog {
  std::vector<LogEntry> entries;
  std::vector<std::string> stray;  // lines before the first header
  bool ends_with_line_feed = true;
};

ParsedLog ParseLog(const std::string& err);

// Entries whose message contains `fragment`.
std::vector<LogEntry> FindEntries(const ParsedLog& log, std::string_view fragment);

// "2026/03/09 08:00:35.123456" (UTC) → point in time.
std::optional<SysTime> ParseLogTime(const std::string& text);
// RFC 3339 "2026-03-09T08:00:35.5Z" or with a numeric offset → point in time.
std::optional<SysTime> ParseRfc3339(const std::string& text);
// "2026-03-09 08:00:35.25 +0000 UTC" → point in time.
std::optional<SysTime> ParseTimeText(const std::string& text);
// RFC 3339 text in UTC with whole seconds, e.g. "2026-03-09T08:00:35Z".
std::string FormatRfc3339(SysTime t);
// The same instant written with the offset +02:00.
std::string FormatRfc3339PlusTwo(SysTime t);

// The machine's host name as the plugin reads it ("-" when unreadable).
std::string HostName();

// Finds the source file whose path ends in "/<short_path>" under the source
// tree's src folder and tells whether any line within [line-3, line+3] holds
// `fragment`. `where` receives the file found (or why none was).
bool SourceNear(const std::string& short_path, int line, std::string_view fragment,
                std::string* where);

}  // namespace quillmere::e2e

#endif  // QUILLMERE_TESTS_E2E_LOG_LINES_H_

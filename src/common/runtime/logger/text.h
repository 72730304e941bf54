// The text line format:
//
//   2026/03/09 08:00:35.123456 edge-gw-01 SCRIPTING-PLUGIN req-42 listeners/handler.cpp:57: INFO   message
//
// time (UTC, microseconds), host name, service name, transaction ID, caller (last
// two path elements, line), level name padded to six characters, message, one line
// feed. The line is built in one buffer with integer writes, without general-purpose
// time formatting.
//
// Pure functions; safe on any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quillmere::logger {

// A source position; an empty `file` means the position is unknown.
struct callerPosition {
  std::string_view file;
  unsigned line = 0;
};

// Appends `i` in decimal, zero-padded to `wid` digits (a width of 1 or less pads
// nothing; a wider number is written whole; widths above 20 count as 20). A negative
// number gets its '-' before the padding.
void itoa(std::string& buf, long long i, int wid);

// Appends "YYYY/MM/DD hh:mm:ss.uuuuuu" of `t` in UTC; microseconds are truncated.
void formatTime(std::string& buf, std::chrono::system_clock::time_point t);

// Appends the caller as "<last two path elements>:<line>:" ("????:0:" when unknown).
// The first character of the path is never taken as a separator, so "/main" stays
// whole.
void formatFileName(std::string& buf, callerPosition pos);

// Appends the header: time, host, service, transaction ID, caller and level name,
// each followed by one blank.
void formatHeader(std::string& buf, std::chrono::system_clock::time_point t, std::string_view hostName,
                  std::string_view serviceName, std::string_view transactionID, callerPosition pos,
                  std::string_view levelName);

// The whole line: the header, the message, and a line feed unless the message already
// ends with one.
std::string textLine(std::chrono::system_clock::time_point t, std::string_view hostName, std::string_view serviceName,
                     std::string_view transactionID, callerPosition pos, std::string_view levelName,
                     std::string_view message);

}  // namespace quillmere::logger

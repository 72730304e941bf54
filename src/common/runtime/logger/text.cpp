/*
 * Builds the plain text log line by appending to one string: textLine reserves room, formatHeader
 * appends the time, names, caller and level, and then the message and a final line feed follow.
 * itoa writes every number, so formatTime and formatFileName share its padding rules.
 */
#include "common/runtime/logger/text.h"

namespace quillmere::logger {

void itoa(std::string& buf, long long i, int wid) {
  char b[24];
  size_t bp = sizeof b;
  // Negating in unsigned arithmetic keeps the most negative long long representable.
  unsigned long long u = i < 0 ? 0ULL - static_cast<unsigned long long>(i) : static_cast<unsigned long long>(i);
  // The cap keeps the text to at most 20 digits plus a sign, within the 24-byte buffer.
  if (wid > 20) wid = 20;
  // Writes digits from the right until both the value and the width are used up: 7 with width 3
  // gives "007", and -5 gives "-005".
  while (u >= 10 || wid > 1) {
    --wid;
    b[--bp] = static_cast<char>('0' + u % 10);
    u /= 10;
  }
  b[--bp] = static_cast<char>('0' + u);
  if (i < 0) b[--bp] = '-';
  buf.append(b + bp, sizeof b - bp);
}

void formatTime(std::string& buf, std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const long long us = duration_cast<microseconds>(t - day).count();  // >= 0: floored to the day
  const long long secs = us / 1000000;
  itoa(buf, static_cast<int>(ymd.year()), 4);
  buf.push_back('/');
  itoa(buf, static_cast<unsigned>(ymd.month()), 2);
  buf.push_back('/');
  itoa(buf, static_cast<unsigned>(ymd.day()), 2);
  buf.push_back(' ');
  // secs is below 86400, so secs / 3600 is the hour, 0 to 23.
  itoa(buf, secs / 3600, 2);
  buf.push_back(':');
  itoa(buf, secs / 60 % 60, 2);
  buf.push_back(':');
  itoa(buf, secs % 60, 2);
  buf.push_back('.');
  itoa(buf, us % 1000000, 6);
}

void formatFileName(std::string& buf, callerPosition pos) {
  std::string_view file = pos.file;
  unsigned line = pos.line;
  // The substitution also keeps file nonempty, so file.size() - 1 below cannot wrap.
  if (file.empty()) {
    file = "????";
    line = 0;
  }
  int separators = 0;
  for (size_t i = file.size() - 1; i > 0; --i) {
    if (file[i] == '/' && ++separators == 2) {
      file.remove_prefix(i + 1);
      break;
    }
  }
  buf.append(file);
  buf.push_back(':');
  itoa(buf, line, -1);
  buf.push_back(':');
}

void formatHeader(std::string& buf, std::chrono::system_clock::time_point t, std::string_view hostName,
                  std::string_view serviceName, std::string_view transactionID, callerPosition pos,
                  std::string_view levelName) {
  formatTime(buf, t);
  buf.push_back(' ');
  buf.append(hostName);
  buf.push_back(' ');
  buf.append(serviceName);
  buf.push_back(' ');
  buf.append(transactionID);
  buf.push_back(' ');
  formatFileName(buf, pos);
  buf.push_back(' ');
  buf.append(levelName);
  buf.push_back(' ');
}

std::string textLine(std::chrono::system_clock::time_point t, std::string_view hostName, std::string_view serviceName,
                     std::string_view transactionID, callerPosition pos, std::string_view levelName,
                     std::string_view message) {
  std::string line;
  line.reserve(64 + hostName.size() + serviceName.size() + transactionID.size() + pos.file.size() + levelName.size() +
               message.size());
  formatHeader(line, t, hostName, serviceName, transactionID, pos, levelName);
  line.append(message);
  // A message already ending in a line feed gets no second one; an empty message still ends the
  // line.
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

}  // namespace quillmere::logger

#include "common/runtime/logger/rotating_names.h"

#include <time.h>

namespace quillmere::logger::rotation {
namespace {

constexpr std::string_view kGzip = ".gz";
// "YYYY-MM-DDTHH-MM-SS.mmm": 'd' marks a digit, anything else must match exactly.
constexpr std::string_view kLayout = "dddd-dd-ddTdd-dd-dd.ddd";

void putDigits(std::string& out, long long v, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 || n < width);
  while (n > 0) out.push_back(buf[--n]);
}

int digitsAt(std::string_view s, size_t pos, size_t count) {
  int v = 0;
  for (size_t i = 0; i < count; ++i) v = v * 10 + (s[pos + i] - '0');
  return v;
}

// The point in time written in `text` (which has the length of kLayout), or nothing
// when the text is not in the layout or names no real calendar time.
std::optional<wallClock::time_point> parseTime(std::string_view text) {
  for (size_t i = 0; i < kLayout.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kLayout[i] == 'd' ? !digit : text[i] != kLayout[i]) return std::nullopt;
  }
  struct tm tm {};
  tm.tm_year = digitsAt(text, 0, 4) - 1900;
  tm.tm_mon = digitsAt(text, 5, 2) - 1;
  tm.tm_mday = digitsAt(text, 8, 2);
  tm.tm_hour = digitsAt(text, 11, 2);
  tm.tm_min = digitsAt(text, 14, 2);
  tm.tm_sec = digitsAt(text, 17, 2);
  const int ms = digitsAt(text, 20, 3);
  struct tm want = tm;
  const time_t secs = timegm(&tm);
  // timegm normalises out-of-range fields (month 13, February 30); such names are not ours.
  if (tm.tm_year != want.tm_year || tm.tm_mon != want.tm_mon || tm.tm_mday != want.tm_mday ||
      tm.tm_hour != want.tm_hour || tm.tm_min != want.tm_min || tm.tm_sec != want.tm_sec) {
    return std::nullopt;
  }
  return wallClock::time_point(std::chrono::seconds(secs) + std::chrono::milliseconds(ms));
}

std::optional<backupEntry> parseUncompressed(std::string_view base, const logPath& p) {
  const size_t want = p.stem.size() + 1 + kLayout.size() + p.ext.size();
  if (base.size() != want || !base.starts_with(p.stem) || base[p.stem.size()] != '-' || !base.ends_with(p.ext)) {
    return std::nullopt;
  }
  auto t = parseTime(base.substr(p.stem.size() + 1, kLayout.size()));
  if (!t) return std::nullopt;
  backupEntry e;
  e.uncompressed = std::string(base);
  e.time = *t;
  return e;
}

}  // namespace

logPath splitLogPath(std::string_view fileName) {
  logPath p;
  const size_t slash = fileName.rfind('/');
  std::string_view base = fileName;
  if (slash == std::string_view::npos) {
    p.dir.assign(1, '.');  // assign(1, c): GCC 12 warns falsely (-Wrestrict) on = "."
  } else {
    p.dir = std::string(fileName.substr(0, slash == 0 ? 1 : slash));
    base = fileName.substr(slash + 1);
  }
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) {
    p.stem = std::string(base);
  } else {
    p.stem = std::string(base.substr(0, dot));
    p.ext = std::string(base.substr(dot));
  }
  return p;
}

std::string backupTimeText(wallClock::time_point t) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(t).time_since_epoch().count();
  long long secs = ms / 1000;
  long long frac = ms % 1000;
  if (frac < 0) {
    frac += 1000;
    --secs;
  }
  const time_t tt = static_cast<time_t>(secs);
  struct tm tm {};
  gmtime_r(&tt, &tm);
  std::string out;
  out.reserve(kLayout.size());
  putDigits(out, tm.tm_year + 1900LL, 4);
  out.push_back('-');
  putDigits(out, tm.tm_mon + 1, 2);
  out.push_back('-');
  putDigits(out, tm.tm_mday, 2);
  out.push_back('T');
  putDigits(out, tm.tm_hour, 2);
  out.push_back('-');
  putDigits(out, tm.tm_min, 2);
  out.push_back('-');
  putDigits(out, tm.tm_sec, 2);
  out.push_back('.');
  putDigits(out, frac, 3);
  return out;
}

std::string backupPath(const logPath& p, wallClock::time_point t) {
  std::string out = p.dir;
  if (out.back() != '/') out.push_back('/');
  out += p.stem;
  out.push_back('-');
  out += backupTimeText(t);
  out += p.ext;
  return out;
}

std::optional<backupEntry> parseBackupName(std::string_view name, const logPath& p) {
  // A log file whose own extension is ".gz" has uncompressed backups ending in ".gz"
  // too, so the compressed reading is tried first and the plain one after it.
  if (name.ends_with(kGzip)) {
    if (auto e = parseUncompressed(name.substr(0, name.size() - kGzip.size()), p)) {
      e->name = std::string(name);
      e->compressed = true;
      return e;
    }
  }
  auto e = parseUncompressed(name, p);
  if (e) e->name = e->uncompressed;
  return e;
}

}  // namespace quillmere::logger::rotation

#include "listeners/userlookup.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "common/format/format.h"
#include "common/process/process.h"

namespace quillmere::listeners {
namespace {

// Buffer sizes for getpwnam_r: start at the system's hint, double on ERANGE, stop at
// a bound no real record reaches.
constexpr size_t kMinPwBuffer = 1024;
constexpr size_t kMaxPwBuffer = 1 << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The name `who` yields: set when `who` ran and listed somebody; the error when it
// could not run or failed.
struct whoResult {
  std::optional<std::string> name;
  error failure;
};

whoResult runWho() {
  process::Invocation invocation;
  invocation.program = "who";
  process::Result r = process::Run(invocation);
  if (r.exitErr) return {std::nullopt, NewError(format::Sprintf("failed to execute 'who' command: %v", r.exitErr))};
  std::string name = smallestLoggedInName(r.out);
  if (name.empty()) return {std::nullopt, nullptr};
  return {std::move(name), nullptr};
}

}  // namespace

std::string smallestLoggedInName(std::string_view out) {
  std::optional<std::string_view> best;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string_view::npos) end = out.size();
    std::string_view line = out.substr(pos, end - pos);
    pos = end + 1;
    size_t b = 0;
    while (b < line.size() && isSpace(line[b])) ++b;
    if (b == line.size()) continue;
    size_t e = b;
    while (e < line.size() && !isSpace(line[e])) ++e;
    std::string_view field = line.substr(b, e - b);
    // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp).
    if (!best || field < *best) best = field;
  }
  return best ? std::string(*best) : std::string();
}

std::pair<UserRecord, error> lookupUser(const std::string& name) {
  // A name holding a NUL would be looked up as its prefix: another user.
  if (name.empty() || name.find('\0') != std::string::npos) return {UserRecord{}, NewError("unknown user " + name)};
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = hint > 0 ? static_cast<size_t>(hint) : kMinPwBuffer;
  if (size < kMinPwBuffer) size = kMinPwBuffer;
  for (;;) {
    auto buf = std::make_unique<char[]>(size);
    struct passwd pw;
    struct passwd* found = nullptr;
    int rc = ::getpwnam_r(name.c_str(), &pw, buf.get(), size, &found);
    if (rc == EINTR) continue;
    if (rc == ERANGE && size < kMaxPwBuffer) {
      size *= 2;
      continue;
    }
    // Besides 0, the C library documents these for "no such name" from some sources.
    if (found == nullptr && (rc == 0 || rc == ENOENT || rc == ESRCH || rc == EBADF || rc == EPERM)) {
      return {UserRecord{}, NewError("unknown user " + name)};
    }
    if (found == nullptr) return {UserRecord{}, SysError("lookup user " + name, rc)};
    UserRecord u;
    u.Uid = std::to_string(pw.pw_uid);
    u.Gid = std::to_string(pw.pw_gid);
    u.Username = pw.pw_name ? pw.pw_name : "";
    std::string_view gecos = pw.pw_gecos ? pw.pw_gecos : "";
    u.Name = std::string(gecos.substr(0, gecos.find(',')));
    u.HomeDir = pw.pw_dir ? pw.pw_dir : "";
    return {std::move(u), nullptr};
  }
}

std::pair<UserRecord, error> getCurrentUserForTempDir() {
  whoResult who = runWho();
  if (who.failure) return {UserRecord{}, who.failure};
  if (!who.name) return {UserRecord{}, NewError("no logged-in user found")};
  return lookupUser(*who.name);
}

std::pair<UserRecord, error> getCurrentUserInfo() {
  whoResult who = runWho();
  if (who.failure) return {UserRecord{}, who.failure};
  if (!who.name) return {UserRecord{}, NewError(format::Sprintf("failed to get current user: %v", error()))};
  auto [user, err] = lookupUser(*who.name);
  if (err) return {UserRecord{}, NewError(format::Sprintf("failed to get current user: %v", err))};
  if (user.HomeDir.empty()) {
    return {UserRecord{}, NewError(format::Sprintf("failed to get home directory for user: %v", user.Username))};
  }
  return {std::move(user), nullptr};
}

}  // namespace quillmere::listeners

#include "listeners/identical.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/jsonwriter/writer.h"

namespace quillmere::listeners {
namespace {

using json = nlohmann::ordered_json;  // document order, so that a later duplicate key wins

// A descriptor closed when the guard goes out of scope (for descriptors whose close
// cannot lose data).
class fdGuard {
 public:
  explicit fdGuard(int fd) : fd_(fd) {}
  ~fdGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  fdGuard(const fdGuard&) = delete;
  fdGuard& operator=(const fdGuard&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

int openFile(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The error of the system call `op` on `path` that has just failed. Reads errno
// before anything else can change it.
error pathError(const char* op, const std::string& path) {
  const int errnum = errno;
  return SysError(std::string(op) + " " + path, errnum);
}

// MD5 of `first` immediately followed by `second`, as 32 lower-case hex digits.
std::pair<std::string, error> md5Hex(std::string_view first, std::string_view second) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), first.data(), first.size()) != 1 ||
      EVP_DigestUpdate(ctx.get(), second.data(), second.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
    return {{}, NewError("md5: the digest of the output could not be computed")};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xf]);
  }
  return {std::move(hex), nullptr};
}

// The whole content of `path`; a missing file reads as empty.
std::pair<std::string, error> readState(const std::string& path) {
  const int fd = openFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {{}, pathError("open", path)};
  }
  fdGuard guard(fd);
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, pathError("read", path)};
    }
    text.append(buf, static_cast<size_t>(n));
  }
  return {std::move(text), nullptr};
}

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

error decodeText(const json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return nullptr;
  if (!v.is_string()) return NewError("member \"" + std::string(key) + "\" is not a string");
  out = v.get<std::string>();
  return nullptr;
}

// A JSON integer (no fraction or exponent) that fits 32 bits.
error decodeInt32(const json& v, std::string_view key, int32_t& out) {
  if (v.is_null()) return nullptr;
  constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(hi)) {
    out = static_cast<int32_t>(v.get<uint64_t>());
  } else if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= lo && v.get<int64_t>() <= hi) {
    out = static_cast<int32_t>(v.get<int64_t>());
  } else {
    return NewError("member \"" + std::string(key) + "\" is not a 32-bit integer");
  }
  return nullptr;
}

// The records of a state file's text; the empty text is the empty list.
std::pair<std::vector<ScriptExecutionDetails>, error> decodeState(const std::string& text) {
  std::vector<ScriptExecutionDetails> list;
  if (text.empty()) return {};
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return {{}, NewError(e.what())};
  }
  if (doc.is_null()) return {};
  if (!doc.is_array()) return {{}, NewError("the content is not a JSON array")};
  for (const json& element : doc) {
    ScriptExecutionDetails& d = list.emplace_back();
    if (element.is_null()) continue;
    if (!element.is_object()) return {{}, NewError("an element of the array is not an object")};
    for (const auto& [key, value] : element.items()) {
      error err;
      if (sameKey(key, "OriginID")) {
        err = decodeText(value, key, d.OriginID);
      } else if (sameKey(key, "HashOfOutput")) {
        err = decodeText(value, key, d.HashOfOutput);
      } else if (sameKey(key, "ActualSendIdenticalCounter")) {
        err = decodeInt32(value, key, d.ActualSendIdenticalCounter);
      } else if (sameKey(key, "ActualSuppressIdenticalCounter")) {
        err = decodeInt32(value, key, d.ActualSuppressIdenticalCounter);
      }
      if (err) return {{}, err};
    }
  }
  return {std::move(list), nullptr};
}

// Renames the state file to "<path>.corrupt-<UTC time>" (with a counter when that
// name is taken), never replacing another file; returns the new name.
std::pair<std::string, error> moveAside(const std::string& path) {
  timespec now{};
  tm civil{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return {{}, SysError("clock_gettime", errno)};
  if (gmtime_r(&now.tv_sec, &civil) == nullptr) return {{}, SysError("gmtime", errno)};
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02d.%09ldZ", civil.tm_year + 1900, civil.tm_mon + 1,
           civil.tm_mday, civil.tm_hour, civil.tm_min, civil.tm_sec, static_cast<long>(now.tv_nsec));
  const std::string base = path + ".corrupt-" + stamp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {target, nullptr};
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
      // A file system without no-replace renames: a hard link never replaces either.
      if (::link(path.c_str(), target.c_str()) == 0) {
        if (::unlink(path.c_str()) != 0) return {{}, pathError("unlink", path)};
        return {target, nullptr};
      }
      e = errno;
    }
    if (e != EEXIST) return {{}, SysError("rename " + path + " " + target, e)};
  }
  return {{}, NewError("rename " + path + ": no free name to keep the corrupt file under")};
}

std::string encodeState(const std::vector<ScriptExecutionDetails>& value) {
  std::string out;
  jsonwriter::Writer w(out, jsonwriter::Options{.escapeHTML = true, .indent = true});
  w.BeginArray();
  for (const ScriptExecutionDetails& d : value) {
    w.BeginObject();
    w.Member("OriginID", d.OriginID);
    w.Member("HashOfOutput", d.HashOfOutput);
    w.Key("ActualSendIdenticalCounter");
    w.Int(d.ActualSendIdenticalCounter);
    w.Key("ActualSuppressIdenticalCounter");
    w.Int(d.ActualSuppressIdenticalCounter);
    w.EndObject();
  }
  w.EndArray();
  return out;
}

// Writes `text` to the new file `tmp` (descriptor `fd`, which this closes), gives it
// `mode` when set, syncs it and renames it over `path`. On failure removes `tmp`.
error replaceWith(int fd, const std::string& tmp, const std::string& path, std::string_view text,
                  std::optional<mode_t> mode) {
  error failure;
  if (mode && ::fchmod(fd, *mode) != 0) failure = pathError("chmod", tmp);
  while (!failure && !text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno != EINTR) failure = pathError("write", tmp);
    if (n > 0) text.remove_prefix(static_cast<size_t>(n));
  }
  if (!failure && ::fsync(fd) != 0) failure = pathError("fsync", tmp);
  if (::close(fd) != 0 && errno != EINTR && !failure) failure = pathError("close", tmp);
  if (!failure && ::rename(tmp.c_str(), path.c_str()) != 0) {
    const int errnum = errno;
    failure = SysError("rename " + tmp + " " + path, errnum);
  }
  if (failure) ::unlink(tmp.c_str());
  return failure;
}

// Applies the cycle rules to `list` and returns the decision (true: send).
bool applyCycle(std::vector<ScriptExecutionDetails>& list, std::string_view originID, const std::string& digest,
                int32_t send, int32_t suppress) {
  // The counters are the task's own values; the subtraction wraps instead of overflowing.
  const int32_t sendRest = static_cast<int32_t>(static_cast<uint32_t>(send) - 1u);
  for (ScriptExecutionDetails& d : list) {
    if (d.OriginID != originID) continue;
    if (d.HashOfOutput == digest) {
      if (d.ActualSendIdenticalCounter > 0) {
        --d.ActualSendIdenticalCounter;
        return true;
      }
      if (d.ActualSuppressIdenticalCounter > 0) {
        --d.ActualSuppressIdenticalCounter;
        return false;
      }
    }
    d.HashOfOutput = digest;  // a changed output, or the cycle is over: a new cycle
    d.ActualSendIdenticalCounter = sendRest;
    d.ActualSuppressIdenticalCounter = suppress;
    return true;
  }
  list.push_back(ScriptExecutionDetails{std::string(originID), digest, sendRest, suppress});
  return true;
}

IdenticalDecision decide(std::string_view out, std::string_view err, std::string_view originID, int32_t send,
                         int32_t suppress, const std::string& statePath) {
  auto [digest, hashErr] = md5Hex(out, err);
  if (hashErr) return {false, hashErr, {}};
  if (error e = createFileIfNotExist(statePath)) return {false, e, {}};

  // Held from the read to the rewrite; released when `lock` closes the descriptor.
  const std::string lockPath = statePath + ".lock";
  const int lockFd = openFile(lockPath, O_RDWR | O_CREAT, 0666);
  if (lockFd < 0) return {false, pathError("open", lockPath), {}};
  fdGuard lock(lockFd);
  int rc;
  do {
    rc = ::flock(lockFd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return {false, pathError("flock", lockPath), {}};

  auto [text, readErr] = readState(statePath);
  if (readErr) return {false, readErr, {}};
  auto [list, decodeErr] = decodeState(text);
  IdenticalDecision decision;
  if (decodeErr) {
    auto [aside, moveErr] = moveAside(statePath);
    if (moveErr) return {false, moveErr, {}};
    decision.warning = "identical-output state file " + statePath + " could not be decoded (" + decodeErr->Error() +
                       "); moved aside to " + aside + ", starting from an empty list";
    list.clear();
  }
  decision.send = applyCycle(list, originID, digest, send, suppress);
  decision.err = writeJSONtoFile(list, statePath);
  return decision;
}

}  // namespace

IdenticalDecision validateIdenticalOutputs(std::string_view stdoutBytes, std::string_view stderrBytes,
                                           std::string_view originID, int32_t sendIdenticalCounter,
                                           int32_t suppressIdenticalCounter, const std::string& statePath) {
  try {
    return decide(stdoutBytes, stderrBytes, originID, sendIdenticalCounter, suppressIdenticalCounter, statePath);
  } catch (const std::bad_alloc&) {
    return {false, NewError("identical-output state: out of memory"), {}};
  }
}

error createFileIfNotExist(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return nullptr;
  // Exclusive creation: a file that another process made in the meantime is kept.
  const int fd = openFile(path, O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) return errno == EEXIST ? nullptr : pathError("open", path);
  if (::close(fd) != 0 && errno != EINTR) return pathError("close", path);
  return nullptr;
}

error writeJSONtoFile(const std::vector<ScriptExecutionDetails>& value, const std::string& path) {
  std::string text;
  try {
    text = encodeState(value);
  } catch (const std::bad_alloc&) {
    return NewError("encode " + path + ": out of memory");
  }

  // An existing file keeps its mode and must be writable, as for an update in place.
  std::optional<mode_t> keptMode;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    const int fd = openFile(path, O_WRONLY | O_NONBLOCK);
    if (fd < 0) return pathError("open", path);
    ::close(fd);
    keptMode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return pathError("stat", path);
  }

  // A new name in the same folder, so that the rename cannot cross file systems.
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
    fd = openFile(tmp, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && (errno != EEXIST || attempt == 99)) return pathError("open", tmp);
  }
  return replaceWith(fd, tmp, path, text, keptMode);
}

}  // namespace quillmere::listeners

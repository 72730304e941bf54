#include "common/runtime/logger/rotating.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <optional>

#include "common/format/format.h"
#include "common/runtime/logger/rotating_tidy.h"

namespace quillmere::logger {

using rotation::backupPath;
using rotation::copyOwner;
using rotation::makeDirs;
using rotation::openFile;
using rotation::statFile;
using rotation::statResult;
using rotation::writeAll;

namespace {

constexpr mode_t kDirMode = 0755;
constexpr mode_t kNewFileMode = 0600;
// Rotations within one millisecond take the following free millisecond; this bounds
// the search when the folder is full of names from the same instant.
constexpr int kMaxNameAttempts = 1000;

error wrap(std::string_view prefix, const error& err) { return NewError(std::string(prefix) + err->Error()); }

// True when `length` bytes do not fit in `limit`.
bool exceeds(unsigned long long length, long long limit) {
  return limit < 0 || length > static_cast<unsigned long long>(limit);
}

// True when `length` bytes fill `limit` or more.
bool reaches(unsigned long long length, long long limit) {
  return limit <= 0 || length >= static_cast<unsigned long long>(limit);
}

// A failed lookup counts as free: the rename that follows reports the real cause.
bool nameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

rotatingWriter::rotatingWriter(std::string fileName, long long maxSizeBytes, long long maxAgeDays,
                               long long maxBackups, Clock clock)
    : fileName_(std::move(fileName)),
      path_(rotation::splitLogPath(fileName_)),
      maxSize_(maxSizeBytes),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      tidier_([rules = rotation::tidyRules{path_, maxBackups, maxAgeDays, &names_},
               now = clock_](const std::atomic<bool>& stop) { rotation::tidyBackups(rules, now(), stop); }) {}

rotatingWriter::~rotatingWriter() { (void)Close(); }

std::pair<size_t, error> rotatingWriter::Write(std::string_view bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (exceeds(bytes.size(), maxSize_)) {
    return {0, NewError(format::Sprintf("write length %d exceeds maximum file size %d", bytes.size(), maxSize_))};
  }
  if (!file_.valid()) {
    if (error err = openExistingOrNew(bytes.size())) return {0, err};
  }
  if (rotatable_ && exceeds(static_cast<unsigned long long>(size_) + bytes.size(), maxSize_)) {
    if (error err = rotate()) return {0, err};
  }
  auto [n, err] = writeAll(file_.get(), bytes, fileName_);
  size_ += static_cast<long long>(n);
  return {n, err};
}

error rotatingWriter::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  error err = file_.close(fileName_);
  tidier_.Stop();
  return err;
}

void rotatingWriter::waitForTidy() { tidier_.Wait(); }

error rotatingWriter::openExistingOrNew(size_t writeLength) {
  statResult info = statFile(fileName_);
  if (info.errnum == ENOENT) {
    if (error err = openNew()) return err;
    tidier_.Request();
    return nullptr;
  }
  if (info.err) return wrap("error getting log file info: ", info.err);
  // Only a regular file is ever rotated: whatever else stands at the log path (a
  // device, a folder) is written to as it is, or reported when it cannot be opened.
  const bool regular = S_ISREG(info.st.st_mode);
  // An existing file is set aside when the first write would fill it.
  if (regular && reaches(static_cast<unsigned long long>(info.st.st_size) + writeLength, maxSize_)) {
    return rotate();
  }
  auto [fd, err] = openFile(fileName_, O_WRONLY | O_APPEND, 0);
  if (err) return wrap("can't open new logfile: ", err);
  file_ = std::move(fd);
  size_ = regular ? info.st.st_size : 0;
  rotatable_ = regular;
  tidier_.Request();
  return nullptr;
}

error rotatingWriter::rotate() {
  if (error err = file_.close(fileName_)) return err;
  if (error err = openNew()) return err;
  tidier_.Request();
  return nullptr;
}

error rotatingWriter::openNew() {
  if (error err = makeDirs(path_.dir, kDirMode)) return wrap("can't make directories for new logfile: ", err);

  mode_t mode = kNewFileMode;
  std::optional<struct stat> old;
  statResult info = statFile(fileName_);
  if (info.errnum == 0 && S_ISREG(info.st.st_mode)) {
    old = info.st;
    mode = info.st.st_mode & 07777;
    if (error err = moveToBackup(fileName_)) return wrap("can't rename log file: ", err);
  } else if (info.errnum != 0 && info.errnum != ENOENT) {
    return wrap("error getting log file info: ", info.err);
  }

  auto [fd, err] = openFile(fileName_, O_WRONLY | O_CREAT | O_APPEND, mode);
  if (err) return wrap("can't open new logfile: ", err);
  struct stat now {};
  if (::fstat(fd.get(), &now) != 0) return wrap("error getting log file info: ", SysError("stat " + fileName_, errno));
  rotatable_ = S_ISREG(now.st_mode);
  if (rotatable_) {
    // The umask may have dropped bits at creation; the new file carries the intended ones.
    if (::fchmod(fd.get(), mode) != 0) {
      return wrap("can't open new logfile: ", SysError("chmod " + fileName_, errno));
    }
    if (old) {
      if (error e = copyOwner(fd.get(), *old, fileName_)) return wrap("can't open new logfile: ", e);
    }
  }
  file_ = std::move(fd);
  size_ = rotatable_ ? now.st_size : 0;
  return nullptr;
}

error rotatingWriter::moveToBackup(const std::string& from) {
  // Checking a name and taking it are one step with respect to the tidying thread.
  std::lock_guard<std::mutex> lock(names_);
  auto t = clock_();
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt, t += std::chrono::milliseconds(1)) {
    const std::string to = backupPath(path_, t);
    // The compressed copy of an earlier backup reserves its name too: compressing a
    // new file of that name would replace it.
    if (nameTaken(to + ".gz")) continue;
    int rc;
    do {
      rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return nullptr;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return SysError("rename " + from + " " + to, errno);
    // File systems without no-replace renames: check first, then rename.
    if (nameTaken(to)) continue;
    if (::rename(from.c_str(), to.c_str()) == 0) return nullptr;
    return SysError("rename " + from + " " + to, errno);
  }
  return SysError("rename " + from, EEXIST);
}

}  // namespace quillmere::logger

// rotatingWriter: the log-file output writer that rotates its file by size and keeps
// a bounded set of compressed, time-stamped backups.
//
// The file is opened on the first write, not at construction. When it does not
// exist, its folder is created as needed (0755, less the umask) and the file is
// created empty with permissions 0600; an existing file is appended to, unless its
// size plus the first write reaches the maximum size, in which case it is rotated
// first. A later write that would take the file beyond the maximum size rotates it
// first. A single write longer than the maximum size is refused whole.
//
// Rotating renames the file to "<stem>-<UTC time>.<ext>" in the same folder (see
// rotating_names.h; a name already taken, compressed or not, is never overwritten:
// the time in the new name is advanced by a millisecond until it is free) and
// creates a new empty file under the log name with the old file's permissions and,
// when running as root, its owner and group. Only regular files are rotated: a device
// or other special file at the log path is appended to without limit, and a folder
// there is reported as "can't open new logfile".
//
// After the first open and after every rotation the writer asks its one background
// thread to tidy the backups (rotating_tidy.h): keep at most `maxBackups`, delete
// those older than `maxAgeDays`, gzip the rest. Tidying failures are not reported.
//
// Errors of opening and rotating are returned by the write that met them:
//   "write length %d exceeds maximum file size %d"
//   "can't make directories for new logfile: %s"
//   "can't rename log file: %s"
//   "can't open new logfile: %s"
//   "error getting log file info: %s"
// where %s is the system error ("<operation> <path>: <text>"). A failed write
// reports the count of bytes that did reach the file.
//
// Thread-safety: all members may be called from any thread. Writes are serialised by
// a mutex, so the bytes of one write are never interleaved with another's. `Close`
// and the destructor stop the background thread and wait for it; a write after
// `Close` opens the file again.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/logger/rotating_names.h"
#include "common/runtime/logger/rotating_sys.h"
#include "common/runtime/logger/rotating_tidier.h"

namespace quillmere::logger {

class rotatingWriter final : public Writer {
 public:
  // The wall clock used for backup names and backup ages.
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `maxSizeBytes`: the largest size the file may reach. `maxAgeDays`, `maxBackups`:
  // retention limits; 0 or less means no limit of that kind. An empty `clock` means
  // the system clock. REQUIRES: `clock` may be called from any thread (the tidying
  // thread calls a copy of it).
  rotatingWriter(std::string fileName, long long maxSizeBytes, long long maxAgeDays, long long maxBackups,
                 Clock clock = nullptr);
  ~rotatingWriter() override;
  rotatingWriter(const rotatingWriter&) = delete;
  rotatingWriter& operator=(const rotatingWriter&) = delete;

  // Writes `bytes` to the file, opening or rotating it first when needed. Returns the
  // count written and the error, if any (see above).
  [[nodiscard]] std::pair<size_t, error> Write(std::string_view bytes) override;

  // Closes the file (success when it is not open) and stops the tidying thread.
  [[nodiscard]] error Close() override;

  // Returns once no tidying is pending or running. For tests and orderly shutdown.
  void waitForTidy();

  const std::string& fileName() const { return fileName_; }

 private:
  // Each REQUIRES: mu_ held.
  error openExistingOrNew(size_t writeLength);
  error openNew();
  error rotate();
  error moveToBackup(const std::string& from);

  const std::string fileName_;
  const rotation::logPath path_;
  const long long maxSize_;
  const Clock clock_;
  std::mutex mu_;
  std::mutex names_;  // held while a backup name is chosen and taken; see gzipBackup
  rotation::uniqueFd file_;        // guarded by mu_
  long long size_ = 0;             // bytes in the open file; guarded by mu_
  bool rotatable_ = false;         // the open file is a regular file; guarded by mu_
  rotation::backupTidier tidier_;  // last member: its thread is joined before the others go
};

}  // namespace quillmere::logger

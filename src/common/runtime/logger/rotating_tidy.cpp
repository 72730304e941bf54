#include "common/runtime/logger/rotating_tidy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/runtime/logger/rotating_gzip.h"
#include "common/runtime/logger/rotating_sys.h"

namespace quillmere::logger::rotation {
namespace {

// Ages beyond this many days (about 10,000 years) mean "no age limit"; it keeps the
// cut-off computation far from overflow.
constexpr long long kMaxAgeDaysCap = 3'650'000;

struct dirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

bool isRegular(int dirFd, const struct dirent* ent) {
  if (ent->d_type == DT_REG) return true;
  if (ent->d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Tidying failures are not reported: a backup that cannot be removed stays, and the
// next pass tries again.
void removeQuietly(int dirFd, const std::string& name) { (void)::unlinkat(dirFd, name.c_str(), 0); }

// The backups in the open folder `dir`, newest first.
std::vector<backupEntry> listBackups(DIR* dir, const logPath& p) {
  std::vector<backupEntry> found;
  const int fd = ::dirfd(dir);
  while (const struct dirent* ent = ::readdir(dir)) {
    auto e = parseBackupName(ent->d_name, p);
    if (e && isRegular(fd, ent)) found.push_back(std::move(*e));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const backupEntry& a, const backupEntry& b) { return a.time > b.time; });
  return found;
}

void tidyIn(DIR* dir, const tidyRules& rules, wallClock::time_point now, const std::atomic<bool>& stop) {
  std::vector<backupEntry> files = listBackups(dir, rules.path);
  const int fd = ::dirfd(dir);

  if (rules.maxBackups > 0) {
    std::set<std::string> kept;
    std::vector<backupEntry> remaining;
    for (auto& f : files) {
      kept.insert(f.uncompressed);
      if (static_cast<long long>(kept.size()) > rules.maxBackups) {
        removeQuietly(fd, f.name);
      } else {
        remaining.push_back(std::move(f));
      }
    }
    files = std::move(remaining);
  }

  if (rules.maxAgeDays > 0 && rules.maxAgeDays < kMaxAgeDaysCap) {
    const auto cutoff = now - std::chrono::hours(24 * rules.maxAgeDays);
    std::vector<backupEntry> remaining;
    for (auto& f : files) {
      if (f.time < cutoff) {
        removeQuietly(fd, f.name);
      } else {
        remaining.push_back(std::move(f));
      }
    }
    files = std::move(remaining);
  }

  std::string base = rules.path.dir;
  if (base.back() != '/') base.push_back('/');
  for (const auto& f : files) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (f.compressed) continue;
    const std::string src = base + f.name;
    // A failed compression leaves the backup uncompressed; the next pass tries again.
    (void)gzipBackup(src, src + ".gz", stop, *rules.names);
  }
}

}  // namespace

void tidyBackups(const tidyRules& rules, wallClock::time_point now, const std::atomic<bool>& stop) {
  auto [dirFd, err] = openFile(rules.path.dir, O_RDONLY | O_DIRECTORY, 0);
  if (err) return;
  std::unique_ptr<DIR, dirCloser> dir(::fdopendir(dirFd.get()));
  if (!dir) return;
  (void)dirFd.release();  // now owned by `dir`
  tidyIn(dir.get(), rules, now, stop);
}

}  // namespace quillmere::logger::rotation

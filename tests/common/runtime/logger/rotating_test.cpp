/*
 * Tests rotatingWriter, which opens its log file only on the first write and moves it to a
 * time-stamped backup when a write would reach the size maximum. A separate tidying step then
 * gzips plain backups and deletes those past the age or count limits. Each fixture test works in a
 * fresh temporary folder under umask 022, with a clock the test moves by hand. Tests call
 * waitForTidy before inspecting files, so tidying has finished when they look. gunzip confirms
 * that backups are complete gzip streams, and the last test checks which file names count as
 * backups of a log file.
 */
#include "common/runtime/logger/rotating.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/runtime/logger/rotating_names.h"

namespace quillmere::logger {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// One mebibyte, 1024 × 1024 bytes, used as a size maximum that plain test lines stay under.
constexpr long long kMegabyte = 1048576;
constexpr long long kMarch9 = 1773043235123;     // 2026-03-09T08:00:35.123Z
// 877 ms after kMarch9, so moving the clock here crosses into the next whole second.
constexpr long long kMarch9Next = 1773043236000;  // 2026-03-09T08:00:36.000Z

// A wall clock the test moves by hand; safe to read from the tidying thread.
class fakeClock {
 public:
  // The returned function keeps its own shared_ptr to the atomic, so a writer may keep calling it
  // after this fakeClock is gone, and every set() is seen by all copies.
  rotatingWriter::Clock fn() const {
    auto ms = ms_;
    return [ms] { return system_clock::time_point(milliseconds(ms->load())); };
  }
  void set(long long ms) { ms_->store(ms); }

 private:
  // Starts at kMarch9, which gives the backup suffix 2026-03-09T08-00-35.123 that several tests
  // expect.
  std::shared_ptr<std::atomic<long long>> ms_ = std::make_shared<std::atomic<long long>>(kMarch9);
};

// Binary mode and an rdbuf copy return the bytes unchanged, gzip data included; a missing file
// gives an empty string and a failed check.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "can't read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(out.good()) << "can't write " << path;
}

// Masks off the file-type bits and keeps permission and special bits, so the result compares
// directly with values like 0600.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sorted, so comparisons with expected lists do not depend on the order the directory returns.
std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of a gzip stream, or nothing when it is not a complete, valid one.
std::optional<std::string> gunzip(const std::string& gz) {
  z_stream zs{};
  // 16 + MAX_WBITS tells zlib to expect a gzip header and trailer, not a raw zlib stream.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[16384];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Keeps whatever inflate produced this round: the buffer size minus the space it left unused.
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  // Complete only if the gzip end was reached and no input is left over, so a truncated file and
  // one with trailing bytes both give nullopt.
  const bool complete = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  if (!complete) return std::nullopt;
  return out;
}

class RotatingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed umask makes the expected modes, such as 0755 folders, the same in any environment;
    // TearDown puts the old mask back.
    oldMask_ = ::umask(022);
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the real folder name.
    char tmpl[] = "/tmp/rotating_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    ::umask(oldMask_);
  }
  std::string at(std::string_view rel) const { return root_ + "/" + std::string(rel); }

  std::string root_;
  mode_t oldMask_ = 022;
  fakeClock clock_;
};

// Construction touches nothing. The first Write creates missing folders with mode 0755 and the
// file with mode 0600. Close does not block later writes.
TEST_F(RotatingWriterTest, OpensLazilyCreatingFolderAndFile) {
  rotatingWriter w(at("logs/nested/worker.log"), kMegabyte, 30, 5, clock_.fn());
  EXPECT_FALSE(std::filesystem::exists(at("logs"))) << "construction must not touch the disk";

  auto [n, err] = w.Write("first line\n");
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(modeOf(at("logs")), 0755u);
  EXPECT_EQ(modeOf(at("logs/nested")), 0755u);
  EXPECT_EQ(modeOf(at("logs/nested/worker.log")), 0600u);

  ASSERT_EQ(w.Write("second line\n").second, nullptr);
  ASSERT_EQ(w.Close(), nullptr);
  // A write after Close opens the file again and appends.
  ASSERT_EQ(w.Write("after close\n").second, nullptr);
  // Waits for tidying so the listing is final; it shows that no backup was made.
  w.waitForTidy();
  EXPECT_EQ(readFile(at("logs/nested/worker.log")), "first line\nsecond line\nafter close\n");
  EXPECT_EQ(listDir(at("logs/nested")), std::vector<std::string>{"worker.log"});
}

TEST_F(RotatingWriterTest, RotatesPastMaximumIntoCompressedBackup) {
  rotatingWriter w(at("worker.log"), kMegabyte, 30, 5, clock_.fn());
  const std::string line = std::string(999, 'a') + "\n";
  std::string before;
  // The limit is 1,048,576 bytes, so 1,048,000 + 1000 = 1,049,000 overflows it and the next write
  // rotates.
  for (int i = 0; i < 1048; ++i) {  // 1,048,000 bytes: the next 1000-byte line does not fit
    auto [n, err] = w.Write(line);
    ASSERT_EQ(err, nullptr) << ErrorText(err);
    ASSERT_EQ(n, 1000u);
    before += line;
  }
  // Mode 0640, plus a different owner when running as root, is set on the live file just before
  // rotation. Both the backup and the new file must carry them.
  ASSERT_EQ(::chmod(at("worker.log").c_str(), 0640), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(at("worker.log").c_str(), 65534, 65534), 0);
  }

  ASSERT_EQ(w.Write(line).second, nullptr);
  w.waitForTidy();

  // Backup name: stem, a dash, the clock time with dashes for colons and with milliseconds, then
  // the extension and .gz.
  const std::string gz = at("worker-2026-03-09T08-00-35.123.log.gz");
  EXPECT_EQ(listDir(root_), (std::vector<std::string>{"worker-2026-03-09T08-00-35.123.log.gz", "worker.log"}));
  auto unpacked = gunzip(readFile(gz));
  ASSERT_TRUE(unpacked.has_value()) << "backup is not a valid gzip file";
  EXPECT_EQ(unpacked->size(), 1048000u);
  EXPECT_TRUE(*unpacked == before) << "backup content differs from what was written";
  EXPECT_EQ(modeOf(gz), 0640u);
  EXPECT_EQ(modeOf(at("worker.log")), 0640u);
  EXPECT_EQ(readFile(at("worker.log")), line);
  if (root) {
    struct stat st {};
    ASSERT_EQ(::stat(gz.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    ASSERT_EQ(::stat(at("worker.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// The maximum of 7 equals each line's length, so every write after the first moves the previous
// line out. The existing .123 backup pushes the first name one millisecond on, to .124. The second
// rotation at the same clock time goes to .125, and after the clock moves to 36.000 that free name
// is used as is.
TEST_F(RotatingWriterTest, BackupNamesAreNeverReused) {
  // A compressed backup already holds the clock's current name.
  writeFile(at("worker-2026-03-09T08-00-35.123.log.gz"), "older backup");
  rotatingWriter w(at("worker.log"), 7, 30, 10, clock_.fn());
  for (const char* text : {"line-1\n", "line-2\n", "line-3\n"}) ASSERT_EQ(w.Write(text).second, nullptr) << text;
  clock_.set(kMarch9Next);
  ASSERT_EQ(w.Write("line-4\n").second, nullptr);
  w.waitForTidy();

  const std::map<std::string, std::string> want = {
      {"worker-2026-03-09T08-00-35.124.log.gz", "line-1\n"},
      {"worker-2026-03-09T08-00-35.125.log.gz", "line-2\n"},
      {"worker-2026-03-09T08-00-36.000.log.gz", "line-3\n"},
  };
  EXPECT_EQ(listDir(root_), (std::vector<std::string>{
                                "worker-2026-03-09T08-00-35.123.log.gz", "worker-2026-03-09T08-00-35.124.log.gz",
                                "worker-2026-03-09T08-00-35.125.log.gz", "worker-2026-03-09T08-00-36.000.log.gz",
                                "worker.log"}));
  for (const auto& [name, text] : want) {
    EXPECT_EQ(gunzip(readFile(at(name))).value_or("<invalid gzip>"), text) << name;
  }
  EXPECT_EQ(readFile(at("worker-2026-03-09T08-00-35.123.log.gz")), "older backup");
  EXPECT_EQ(readFile(at("worker.log")), "line-4\n");
}

// A file already on disk is rotated when existing + write reaches the maximum, not only when it
// passes it: 95 + 5 rotates and 94 + 5 does not. Even an empty file rotates when the write is
// exactly 100 bytes.
TEST_F(RotatingWriterTest, ExistingFileIsRotatedWhenTheFirstWriteReachesTheMaximum) {
  struct row {
    const char* name;
    size_t existing;
    size_t write;
    bool rotated;
  };
  const row rows[] = {
      {"already at the maximum", 100, 1, true},
      {"write reaches the maximum", 95, 5, true},
      {"write stays below the maximum", 94, 5, false},
      {"empty file, write of exactly the maximum", 0, 100, true},
  };
  int i = 0;
  for (const row& r : rows) {
    const std::string dir = at("case" + std::to_string(i++));
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const std::string existing(r.existing, 'e');
    const std::string line(r.write, 'n');
    writeFile(dir + "/worker.log", existing);
    {
      // The writer lives in its own scope, so it is destroyed before the folder is checked.
      rotatingWriter w(dir + "/worker.log", 100, 30, 5, clock_.fn());
      auto [n, err] = w.Write(line);
      ASSERT_EQ(err, nullptr) << r.name << ": " << ErrorText(err);
      EXPECT_EQ(n, r.write) << r.name;
      w.waitForTidy();
    }
    if (r.rotated) {
      EXPECT_EQ(listDir(dir), (std::vector<std::string>{"worker-2026-03-09T08-00-35.123.log.gz", "worker.log"}))
          << r.name;
      EXPECT_EQ(gunzip(readFile(dir + "/worker-2026-03-09T08-00-35.123.log.gz")).value_or("<invalid gzip>"),
                existing)
          << r.name;
      EXPECT_EQ(readFile(dir + "/worker.log"), line) << r.name;
    } else {
      EXPECT_EQ(listDir(dir), std::vector<std::string>{"worker.log"}) << r.name;
      EXPECT_EQ(readFile(dir + "/worker.log"), existing + line) << r.name;
    }
  }
}

// A single write longer than the maximum is refused with n = 0 and creates no file, while a write
// of exactly the maximum is accepted. A refused write does not rotate either, so worker.log alone
// remains.
TEST_F(RotatingWriterTest, WriteLongerThanMaximumIsRefused) {
  rotatingWriter w(at("worker.log"), 10, 30, 5, clock_.fn());
  auto [n, err] = w.Write("0123456789A");
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(ErrorText(err), "write length 11 exceeds maximum file size 10");
  EXPECT_FALSE(std::filesystem::exists(at("worker.log")));

  ASSERT_EQ(w.Write("0123456789").second, nullptr);
  auto [n2, err2] = w.Write("0123456789AB");
  EXPECT_EQ(n2, 0u);
  EXPECT_EQ(ErrorText(err2), "write length 12 exceeds maximum file size 10");
  w.waitForTidy();
  EXPECT_EQ(listDir(root_), std::vector<std::string>{"worker.log"});
  EXPECT_EQ(readFile(at("worker.log")), "0123456789");
}

// Each error names the failed step, the system call with its path or paths, and the errno text.
// The rows hit stat through a file, mkdir through a dangling link, open on a folder, and rename to
// an over-long name.
TEST_F(RotatingWriterTest, OpenAndRotateFailuresNameTheCause) {
  writeFile(at("plain"), "a file, not a folder");
  ASSERT_EQ(::symlink(at("missing/target").c_str(), at("dangling").c_str()), 0);
  ASSERT_EQ(::mkdir(at("folder.log").c_str(), 0755), 0);
  // A stem that fits a file name but not once the 24 characters of a time are added.
  const std::string stem(240, 'w');
  // With 10 bytes already present and a maximum of 10, the first 5-byte write must rotate, and so
  // it reaches rename.
  writeFile(at(stem + ".log"), "0123456789");

  struct row {
    const char* name;
    std::string file;
    std::string want;
  };
  const row rows[] = {
      {"folder part is a file", at("plain/worker.log"),
       "error getting log file info: stat " + at("plain/worker.log") + ": Not a directory"},
      {"folder part is a dangling link", at("dangling/sub/worker.log"),
       "can't make directories for new logfile: mkdir " + at("dangling/sub") + ": No such file or directory"},
      {"log file is a folder", at("folder.log"),
       "can't open new logfile: open " + at("folder.log") + ": Is a directory"},
      {"backup name too long", at(stem + ".log"),
       "can't rename log file: rename " + at(stem + ".log") + " " + at(stem + "-2026-03-09T08-00-35.123.log") +
           ": File name too long"},
  };
  for (const row& r : rows) {
    rotatingWriter w(r.file, 10, 30, 5, clock_.fn());
    auto [n, err] = w.Write("line\n");
    EXPECT_EQ(n, 0u) << r.name;
    EXPECT_EQ(ErrorText(err), r.want) << r.name;
  }
  EXPECT_EQ(readFile(at(stem + ".log")), "0123456789") << "a failed rotation keeps the old file";
}

// Each 10-byte write reaches the maximum, yet through this link to a device nothing is rotated, no
// backup appears, and the link stays a link.
TEST_F(RotatingWriterTest, DeviceAtLogPathIsWrittenWithoutRotation) {
  ASSERT_EQ(::symlink("/dev/null", at("null.log").c_str()), 0);
  rotatingWriter w(at("null.log"), 10, 30, 5, clock_.fn());
  for (int i = 0; i < 3; ++i) {
    auto [n, err] = w.Write("0123456789");
    ASSERT_EQ(err, nullptr) << "write " << i << ": " << ErrorText(err);
    EXPECT_EQ(n, 10u);
  }
  w.waitForTidy();
  EXPECT_EQ(listDir(root_), std::vector<std::string>{"null.log"});
  EXPECT_TRUE(std::filesystem::is_symlink(at("null.log")));
}

// With maxBackups 5 and seven backups, the two oldest are deleted: the 03-01 .gz and the 03-02
// plain file. The other plain ones are compressed, keeping their mode.
TEST_F(RotatingWriterTest, KeepsTheNewestBackupsAndCompressesThem) {
  // Seven backups, three of them compressed; at most five are kept.
  const std::map<std::string, std::string> backups = {
      {"worker-2026-03-01T10-00-00.000.log.gz", "gz 1"}, {"worker-2026-03-02T10-00-00.000.log", "plain 2"},
      {"worker-2026-03-03T10-00-00.000.log", "plain 3"}, {"worker-2026-03-04T10-00-00.000.log.gz", "gz 4"},
      {"worker-2026-03-05T10-00-00.000.log", "plain 5"}, {"worker-2026-03-06T10-00-00.000.log.gz", "gz 6"},
      {"worker-2026-03-07T10-00-00.000.log", "plain 7"},
  };
  // Not backups of worker.log: never counted, deleted or compressed.
  const std::vector<std::string> strangers = {
      "other-2026-03-01T10-00-00.000.log", "worker-2026-02-30T10-00-00.000.log",
      "worker-2026-03-01T10-00-00.000.txt", "worker-2026-03-01T10-00-00.log", "worker.log.1"};
  for (const auto& [name, text] : backups) writeFile(at(name), text);
  for (const auto& name : strangers) writeFile(at(name), "stranger");
  // A folder named like a backup older than all the others; it survives, so it is neither counted
  // nor deleted.
  ASSERT_EQ(::mkdir(at("worker-2026-02-01T10-00-00.000.log").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(at("worker-2026-03-05T10-00-00.000.log").c_str(), 0604), 0);

  rotatingWriter w(at("worker.log"), kMegabyte, 30, 5, clock_.fn());
  ASSERT_EQ(w.Write("line\n").second, nullptr);
  w.waitForTidy();

  EXPECT_EQ(listDir(root_), (std::vector<std::string>{
                                "other-2026-03-01T10-00-00.000.log",
                                "worker-2026-02-01T10-00-00.000.log",
                                "worker-2026-02-30T10-00-00.000.log",
                                "worker-2026-03-01T10-00-00.000.txt",
                                "worker-2026-03-01T10-00-00.log",
                                "worker-2026-03-03T10-00-00.000.log.gz",
                                "worker-2026-03-04T10-00-00.000.log.gz",
                                "worker-2026-03-05T10-00-00.000.log.gz",
                                "worker-2026-03-06T10-00-00.000.log.gz",
                                "worker-2026-03-07T10-00-00.000.log.gz",
                                "worker.log",
                                "worker.log.1",
                            }));
  const std::pair<const char*, const char*> compressed[] = {
      {"worker-2026-03-03T10-00-00.000.log.gz", "plain 3"},
      {"worker-2026-03-05T10-00-00.000.log.gz", "plain 5"},
      {"worker-2026-03-07T10-00-00.000.log.gz", "plain 7"},
  };
  for (const auto& [name, text] : compressed) {
    EXPECT_EQ(gunzip(readFile(at(name))).value_or("<invalid gzip>"), text) << name;
  }
  EXPECT_EQ(modeOf(at("worker-2026-03-05T10-00-00.000.log.gz")), 0604u);
  EXPECT_EQ(readFile(at("worker-2026-03-04T10-00-00.000.log.gz")), "gz 4") << "compressed backups stay as they are";
  EXPECT_EQ(readFile(at("worker-2026-03-06T10-00-00.000.log.gz")), "gz 6");
}

// With maxBackups 2, the 03-08 plain file and its partial .gz count as one backup, so 03-08 and
// 03-07 are kept and 03-06 goes. The partial .gz is replaced by a full compression of the
// original.
TEST_F(RotatingWriterTest, BackupAndItsCompressedCopyCountAsOne) {
  // The newest backup exists twice: a partial compressed copy beside the original.
  writeFile(at("worker-2026-03-08T10-00-00.000.log"), "newest");
  writeFile(at("worker-2026-03-08T10-00-00.000.log.gz"), "partial");
  writeFile(at("worker-2026-03-07T10-00-00.000.log"), "second");
  writeFile(at("worker-2026-03-06T10-00-00.000.log.gz"), "third");

  rotatingWriter w(at("worker.log"), kMegabyte, 30, 2, clock_.fn());
  ASSERT_EQ(w.Write("line\n").second, nullptr);
  w.waitForTidy();

  EXPECT_EQ(listDir(root_), (std::vector<std::string>{"worker-2026-03-07T10-00-00.000.log.gz",
                                                      "worker-2026-03-08T10-00-00.000.log.gz", "worker.log"}));
  EXPECT_EQ(gunzip(readFile(at("worker-2026-03-08T10-00-00.000.log.gz"))).value_or("<invalid gzip>"), "newest");
  EXPECT_EQ(gunzip(readFile(at("worker-2026-03-07T10-00-00.000.log.gz"))).value_or("<invalid gzip>"), "second");
}

// With a 7-day maximum age, a backup exactly seven days old is kept and one a millisecond older is
// deleted, so the cutoff includes its boundary.
TEST_F(RotatingWriterTest, DeletesBackupsOlderThanMaximumAge) {
  // The clock reads 2026-03-09T08:00:35.123; seven days before is 2026-03-02T08:00:35.123.
  writeFile(at("worker-2026-02-20T00-00-00.000.log.gz"), "old compressed");
  writeFile(at("worker-2026-03-02T08-00-35.122.log"), "one millisecond too old");
  writeFile(at("worker-2026-03-02T08-00-35.123.log"), "exactly seven days");
  writeFile(at("worker-2026-03-08T23-59-59.999.log"), "recent");

  rotatingWriter w(at("worker.log"), kMegabyte, 7, 10, clock_.fn());
  ASSERT_EQ(w.Write("line\n").second, nullptr);
  w.waitForTidy();

  EXPECT_EQ(listDir(root_), (std::vector<std::string>{"worker-2026-03-02T08-00-35.123.log.gz",
                                                      "worker-2026-03-08T23-59-59.999.log.gz", "worker.log"}));
  EXPECT_EQ(gunzip(readFile(at("worker-2026-03-02T08-00-35.123.log.gz"))).value_or("<invalid gzip>"),
            "exactly seven days");
}

// 8 threads × 300 lines of 100 bytes = 240,000 bytes. This checks that no line is lost, duplicated
// or split across files, and that no file passes 8192 bytes.
TEST_F(RotatingWriterTest, ConcurrentWritesStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  // Small files, so that rotations and compression run while the threads write.
  rotatingWriter w(at("worker.log"), 8192, 30, 1000, clock_.fn());
  auto lineOf = [](int t, int i) {
    std::string s = "thread " + std::to_string(t) + " line " + std::to_string(i) + " ";
    // Pads to 99 characters, so with its newline each line is exactly 100 bytes.
    s.resize(99, '.');
    return s + "\n";
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (w.Write(lineOf(t, i)).second) failures.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  w.waitForTidy();
  ASSERT_EQ(failures.load(), 0);

  std::string all;
  size_t files = 0;
  for (const auto& name : listDir(root_)) {
    std::string content = readFile(at(name));
    // An invalid backup turns into a marker line, which then shows up as an unexpected line in the
    // counts below.
    if (name.ends_with(".gz")) content = gunzip(content).value_or("<invalid gzip " + name + ">\n");
    EXPECT_LE(content.size(), 8192u) << name;
    all += content;
    ++files;
  }
  // 81 lines of 100 bytes fit in 8192 bytes: 2400 lines make 29 full files and one more.
  EXPECT_EQ(files, 30u);
  std::map<std::string, int> seen;
  std::istringstream in(all);
  for (std::string l; std::getline(in, l);) ++seen[l + "\n"];
  // seen counts distinct lines; it equals 2400 only if every line arrived whole.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) EXPECT_EQ(seen[lineOf(t, i)], 1) << "thread " << t << " line " << i;
  }
}

// splitLogPath splits a path into folder, stem and extension. parseBackupName accepts only
// stem-YYYY-MM-DDThh-mm-ss.mmm plus the extension, with an optional .gz, on a real calendar date
// with hours 0–23. The 2028 leap day is accepted and 2026-02-29 is not.
TEST(RotatingNames, RecognisesOnlyBackupsOfTheLogFile) {
  const rotation::logPath p = rotation::splitLogPath("/var/log/worker.log");
  EXPECT_EQ(p.dir, "/var/log");
  EXPECT_EQ(p.stem, "worker");
  EXPECT_EQ(p.ext, ".log");

  struct row {
    const char* name;
    bool backup;
    bool compressed;
    long long ms;  // the time in the name, milliseconds since 1970
  };
  const row rows[] = {
      {"worker-2026-03-09T08-00-35.123.log", true, false, 1773043235123},
      {"worker-2026-03-09T08-00-35.123.log.gz", true, true, 1773043235123},
      {"worker-2028-02-29T00-00-00.000.log", true, false, 1835395200000},
      {"worker-2026-02-29T00-00-00.000.log", false, false, 0},  // no such day
      {"worker-2026-13-01T00-00-00.000.log", false, false, 0},
      {"worker-2026-03-09T24-00-00.000.log", false, false, 0},
      {"worker-2026-03-09T08:00:35.123.log", false, false, 0},
      {"worker-2026-03-09T08-00-35.12.log", false, false, 0},
      {"worker-2026-03-09T08-00-35.123.txt", false, false, 0},
      {"worker-2026-03-09T08-00-35.123.log.zip", false, false, 0},
      {"workers-2026-03-09T08-00-35.123.log", false, false, 0},
      {"worker.log", false, false, 0},
  };
  for (const row& r : rows) {
    auto e = rotation::parseBackupName(r.name, p);
    ASSERT_EQ(e.has_value(), r.backup) << r.name;
    // Rejected names have no time or compressed flag to check.
    if (!e) continue;
    EXPECT_EQ(e->compressed, r.compressed) << r.name;
    EXPECT_EQ(e->time.time_since_epoch(), milliseconds(r.ms)) << r.name;
  }
}

}  // namespace
}  // namespace quillmere::logger

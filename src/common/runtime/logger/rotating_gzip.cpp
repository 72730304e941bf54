/*
 * Compresses one log backup into a gzip file and then deletes the original. compress opens the
 * source without following links, creates the destination with the source's permission bits and
 * owner, and streams the data through deflateInto in chunks of kChunk bytes. gzipBackup removes
 * the destination on any failure once it has been opened, and unlinks the source only while
 * holding the names mutex. The stop flag is checked before each read, so a stop request ends the
 * work between chunks.
 */
#include "common/runtime/logger/rotating_gzip.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <memory>
#include <string_view>

#include "common/runtime/logger/rotating_sys.h"

namespace quillmere::logger::rotation {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int kGzipWindowBits = 15 + 16;  // 32 KiB window, gzip header and trailer
constexpr int kMemLevel = 8;

struct deflateEnder {
  void operator()(z_stream* z) const { deflateEnd(z); }
};

// Streams the bytes of `in` through deflate into `out`.
error deflateInto(int in, const std::string& src, int out, const std::string& dst, const std::atomic<bool>& stop) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return NewError("gzip " + dst + ": can't start compression");
  }
  // The unique_ptr does not own zs; it only makes every return after a successful init call
  // deflateEnd, so zlib's internal state is freed on errors too.
  std::unique_ptr<z_stream, deflateEnder> end(&zs);
  auto inBuf = std::make_unique<unsigned char[]>(kChunk);
  auto outBuf = std::make_unique<unsigned char[]>(kChunk);
  bool eof = false;
  while (!eof) {
    if (stop.load(std::memory_order_relaxed)) return NewError("gzip " + dst + ": stopped");
    ssize_t n;
    do {
      n = ::read(in, inBuf.get(), kChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return SysError("read " + src, errno);
    // A zero-byte read marks the end of input, and that last pass uses Z_FINISH so deflate writes
    // the gzip trailer; a 100 KiB file, for example, normally reads 65536 bytes, then 36864, then
    // 0.
    eof = n == 0;
    zs.next_in = inBuf.get();
    zs.avail_in = static_cast<uInt>(n);
    const int flush = eof ? Z_FINISH : Z_NO_FLUSH;
    // Output is drained until deflate leaves room in outBuf, because a completely filled buffer
    // means more compressed bytes may still be pending.
    do {
      zs.next_out = outBuf.get();
      zs.avail_out = static_cast<uInt>(kChunk);
      if (deflate(&zs, flush) == Z_STREAM_ERROR) return NewError("gzip " + dst + ": compression failed");
      const size_t have = kChunk - zs.avail_out;
      auto [written, err] =
          writeAll(out, std::string_view(reinterpret_cast<const char*>(outBuf.get()), have), dst);
      if (err) return err;
    } while (zs.avail_out == 0);
  }
  return nullptr;
}

// Sets `opened` once `dst` is open, so that a failure after that point removes it.
error compress(const std::string& src, const std::string& dst, const std::atomic<bool>& stop, bool& opened) {
  auto [in, err] = openFile(src, O_RDONLY | O_NOFOLLOW, 0);
  if (err) return err;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return SysError("stat " + src, errno);
  const mode_t mode = st.st_mode & 07777;
  // O_TRUNC overwrites a leftover destination of the same name, and O_NOFOLLOW refuses to write
  // through a link standing at that name.
  auto [out, oerr] = openFile(dst, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
  if (oerr) return oerr;
  // This is set right after creation, so a failing chmod, chown, deflate or close still leads
  // gzipBackup to unlink the file.
  opened = true;
  // The umask may have dropped bits at creation; the copy carries the backup's own.
  if (::fchmod(out.get(), mode) != 0) return SysError("chmod " + dst, errno);
  if (error e = copyOwner(out.get(), st, dst)) return e;
  if (error e = deflateInto(in.get(), src, out.get(), dst, stop)) return e;
  return out.close(dst);
}

}  // namespace

error gzipBackup(const std::string& src, const std::string& dst, const std::atomic<bool>& stop,
                 std::mutex& names) {
  bool opened = false;
  if (error err = compress(src, dst, stop, opened)) {
    if (opened) ::unlink(dst.c_str());
    return err;
  }
  // Compression runs without the lock, so the writer waits on names only for this single unlink.
  std::lock_guard<std::mutex> lock(names);
  if (::unlink(src.c_str()) != 0) return SysError("remove " + src, errno);
  return nullptr;
}

}  // namespace quillmere::logger::rotation

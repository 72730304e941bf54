/*
 * Gives the protocol layer readers over one file descriptor, standard input by default.
 */
#include "pluginUtils/reader.h"

#include <unistd.h>

#include <cerrno>

namespace quillmere::pluginUtils {
namespace {

class fdReader final : public protocol::Reader {
 public:
  explicit fdReader(int fd) : fd_(fd) {}
  fdReader(const fdReader&) = delete;
  fdReader& operator=(const fdReader&) = delete;

  // Retries reads cut short by a signal, returns 0 with no error at end of input, and never closes
  // the descriptor.
  std::pair<std::size_t, error> Read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return {static_cast<std::size_t>(got), nullptr};
      if (errno != EINTR) return {0, SysError("read", errno)};
    }
  }

 private:
  const int fd_;
};

}  // namespace

StandardIOReaderImpl::StandardIOReaderImpl() : StandardIOReaderImpl(STDIN_FILENO) {}

StandardIOReaderImpl::StandardIOReaderImpl(int fd) : fd_(fd) {}

// Each call makes a new reader over the same descriptor, so all of them share one file offset.
std::unique_ptr<protocol::Reader> StandardIOReaderImpl::GetReader() const { return std::make_unique<fdReader>(fd_); }

}  // namespace quillmere::pluginUtils

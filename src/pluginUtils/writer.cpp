/*
 * Gives out writers that push bytes to a descriptor, standard output by default. GetWriter hands
 * each caller a new fdWriter that holds only the descriptor number. WriteAll sends the parts with
 * gathered writes until every byte is written or a failure other than an interrupted call occurs.
 */
#include "pluginUtils/writer.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace quillmere::pluginUtils {
namespace {

class fdWriter final : public protocol::Writer {
 public:
  explicit fdWriter(int fd) : fd_(fd) {}
  fdWriter(const fdWriter&) = delete;
  fdWriter& operator=(const fdWriter&) = delete;

  error WriteAll(std::span<const std::string_view> parts) override {
    std::vector<iovec> pending;
    pending.reserve(parts.size());
    for (std::string_view p : parts) {
      // Empty parts are left out; when every part is empty, the loop never runs and success is
      // returned without a system call.
      if (!p.empty()) pending.push_back({const_cast<char*>(p.data()), p.size()});
    }
    std::size_t first = 0;
    while (first < pending.size()) {
      // At most IOV_MAX entries go in each call, since writev refuses longer vectors.
      const int count = static_cast<int>(std::min<std::size_t>(pending.size() - first, IOV_MAX));
      const ssize_t wrote = ::writev(fd_, pending.data() + first, count);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        return SysError("write", errno);
      }
      // Drop what was written: whole parts, then the front of a part cut short.
      auto left = static_cast<std::size_t>(wrote);
      // With parts of 5 and 3 bytes and 6 bytes written, the first part is dropped (left becomes
      // 1), and the second then starts 1 byte later with 2 bytes.
      while (first < pending.size() && left >= pending[first].iov_len) {
        left -= pending[first].iov_len;
        ++first;
      }
      if (left > 0) {
        pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + left;
        pending[first].iov_len -= left;
      }
    }
    return nullptr;
  }

 private:
  const int fd_;
};

}  // namespace

StandardIOWriterImpl::StandardIOWriterImpl() : StandardIOWriterImpl(STDOUT_FILENO) {}

StandardIOWriterImpl::StandardIOWriterImpl(int fd) : fd_(fd) {}

std::unique_ptr<protocol::Writer> StandardIOWriterImpl::GetWriter() const { return std::make_unique<fdWriter>(fd_); }

}  // namespace quillmere::pluginUtils

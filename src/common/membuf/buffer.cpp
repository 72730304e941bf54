#include "common/membuf/buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace quillmere::membuf {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a buffer grows the ordinary way.
constexpr size_t kHugeFrom = size_t{4} << 20;

// Advises huge pages for the aligned interior of [p, p + n). Only advice: where the
// system has no transparent huge pages it fails and nothing changes.
void adviseHugePages(char* p, size_t n) {
  const auto begin = reinterpret_cast<uintptr_t>(p);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = (begin + n) & ~(kHugePage - 1);
  if (last > first) {
    [[maybe_unused]] const int rc = ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

}  // namespace

void ReserveMore(std::string& s, size_t more) {
  if (s.capacity() - s.size() >= more) return;
  const size_t capacity = std::max(s.capacity() * 2, s.size() + more);
  if (capacity < kHugeFrom) {
    s.reserve(capacity);
    return;
  }
  // A fresh buffer is advised before anything touches it, then the content moves in.
  std::string bigger;
  bigger.reserve(capacity);
  adviseHugePages(bigger.data(), bigger.capacity());
  bigger.append(s);
  s.swap(bigger);
}

}  // namespace quillmere::membuf

// In-memory request and response streams for transport tests.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/plugin/protocol/stream.h"

namespace quillmere::protocol::http::testing {

// Serves `data` at most `chunk` bytes per Read, then the end of the stream (or `fail`).
class memReader final : public Reader {
 public:
  explicit memReader(std::string data, std::size_t chunk = 1 << 20, error fail = nullptr)
      : data_(std::move(data)), chunk_(chunk), fail_(std::move(fail)) {}

  std::pair<std::size_t, error> Read(char* buf, std::size_t n) override {
    ++reads;
    largestAsk = std::max(largestAsk, n);
    if (pos_ == data_.size()) return {0, fail_};
    const std::size_t take = std::min({n, chunk_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, take, buf);
    pos_ += take;
    return {take, nullptr};
  }

  std::size_t consumed() const { return pos_; }
  std::size_t reads = 0;
  std::size_t largestAsk = 0;

 private:
  const std::string data_;
  const std::size_t chunk_;
  const error fail_;
  std::size_t pos_ = 0;
};

// Collects what is written; fails every call with `fail` when it is set.
class memWriter final : public Writer {
 public:
  explicit memWriter(error fail = nullptr) : fail_(std::move(fail)) {}

  error WriteAll(std::span<const std::string_view> parts) override {
    ++calls;
    if (fail_) return fail_;
    for (std::string_view p : parts) {
      partAddresses.push_back(p.data());
      text.append(p);
    }
    return nullptr;
  }

  std::string text;
  std::vector<const char*> partAddresses;
  int calls = 0;

 private:
  const error fail_;
};

}  // namespace quillmere::protocol::http::testing

#include "common/plugin/protocol/http/reader.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>

namespace quillmere::protocol::http {
namespace {

namespace beast = boost::beast;

// The message parser keeps fields in our own list rather than in Beast's field
// container, whose entries are limited to 64 KiB (task texts in headers are longer).
class messageParser final : public beast::http::basic_parser<true> {
 public:
  messageParser() {
    header_limit(std::numeric_limits<std::uint32_t>::max());
    body_limit(std::numeric_limits<std::uint64_t>::max());
    eager(true);
  }

  parsedRequest message;
  bool secondHost = false;

 private:
  void on_request_impl(beast::http::verb, beast::string_view, beast::string_view target, int,
                       beast::error_code&) override {
    message.target.assign(target.data(), target.size());
  }
  void on_response_impl(int, beast::string_view, int, beast::error_code& ec) override {
    ec = beast::http::error::bad_version;
  }
  void on_field_impl(beast::http::field name, beast::string_view nameText, beast::string_view value,
                     beast::error_code& ec) override {
    if (name == beast::http::field::host) {
      if (sawHost_) {
        secondHost = true;
        ec = beast::http::error::bad_field;  // reported as the Host rule by parseError
        return;
      }
      sawHost_ = true;
    }
    message.fields.push_back({std::string(nameText.data(), nameText.size()), std::string(value.data(), value.size())});
  }
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, beast::error_code&) override {
    // Reserve for a stated length, but not beyond what a lying header could make us
    // hold before any byte of the body has arrived.
    if (length) message.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*length, kReserveLimit)));
  }
  std::size_t on_body_impl(beast::string_view body, beast::error_code&) override {
    message.body.append(body.data(), body.size());
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code&) override {
    message.body.append(body.data(), body.size());
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  static constexpr std::uint64_t kReserveLimit = 64u << 20;
  bool sawHost_ = false;
};

error parseError(const messageParser& p, const beast::error_code& ec) {
  if (p.secondHost) return NewError("more than one Host header");
  return NewError(ec.message());
}

}  // namespace

void requestReader::Reset() {
  buffer_.clear();
  start_ = 0;
}

std::pair<parsedRequest, error> requestReader::Read(Reader& in) {
  try {
    messageParser p;
    beast::error_code ec;
    for (;;) {
      // Hand the parser what the buffer holds; it takes nothing until a whole header
      // block is there, then the body as it comes.
      while (start_ < buffer_.size() && !p.is_done()) {
        const std::size_t used = p.put(boost::asio::const_buffer(buffer_.data() + start_, buffer_.size() - start_), ec);
        start_ += used;
        if (ec == beast::http::error::need_more) {
          ec = {};
          break;
        }
        if (ec) return {parsedRequest{}, parseError(p, ec)};
        if (used == 0) break;
      }
      if (p.is_done()) return {std::move(p.message), nullptr};

      if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
      }
      const std::size_t old = buffer_.size();
      buffer_.resize(old + kReadSize);
      auto [n, err] = in.Read(buffer_.data() + old, kReadSize);
      buffer_.resize(old + n);
      if (err) return {parsedRequest{}, err};
      if (n == 0) {
        if (!p.got_some()) return {parsedRequest{}, parseError(p, beast::http::error::end_of_stream)};
        p.put_eof(ec);
        if (ec) return {parsedRequest{}, parseError(p, ec)};
        if (p.is_done()) return {std::move(p.message), nullptr};
        return {parsedRequest{}, parseError(p, beast::http::error::partial_message)};
      }
    }
  } catch (const std::exception& e) {
    // Memory for a header block or body that cannot be held.
    return {parsedRequest{}, NewError(std::string("reading request: ") + e.what())};
  }
}

}  // namespace quillmere::protocol::http

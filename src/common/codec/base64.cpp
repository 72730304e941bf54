/*
 * Encodes bytes as padded standard base64 and decodes it back. A 256-entry table classifies each
 * input byte as an alphabet value, a skipped line break, padding or invalid, so decoding is one
 * pass that gathers 6-bit values into 24-bit groups.
 */
#include "common/codec/base64.h"

#include <array>
#include <cstdint>

namespace quillmere::codec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// These markers are all above 63, so the single test v < 64 identifies a data character.
constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSkip = 0xFE;     // CR, LF
constexpr uint8_t kPadding = 0xFD;  // '='

constexpr std::array<uint8_t, 256> makeDecodeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  t['\r'] = kSkip;
  t['\n'] = kSkip;
  t['='] = kPadding;
  return t;
}
constexpr std::array<uint8_t, 256> kDecode = makeDecodeTable();

std::pair<std::string, error> illegal(size_t offset) {
  return {std::string(), NewError("illegal base64 data at input byte " + std::to_string(offset))};
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  // Produces four characters per started group of three bytes: 5 bytes give (5+2)/3*4 = 8
  // characters.
  out.resize((bytes.size() + 2) / 3 * 4);
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t whole = bytes.size() / 3 * 3;
  char* o = out.data();
  for (size_t i = 0; i < whole; i += 3) {
    const uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    *o++ = kAlphabet[v >> 18 & 63];
    *o++ = kAlphabet[v >> 12 & 63];
    *o++ = kAlphabet[v >> 6 & 63];
    *o++ = kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - whole;
  if (rest > 0) {
    // Missing bytes count as zero. One leftover byte gives two characters and "==", and two
    // leftover bytes give three characters and "=".
    uint32_t v = uint32_t{in[whole]} << 16;
    if (rest == 2) v |= uint32_t{in[whole + 1]} << 8;
    *o++ = kAlphabet[v >> 18 & 63];
    *o++ = kAlphabet[v >> 12 & 63];
    *o++ = rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    *o++ = '=';
  }
  return out;
}

std::pair<std::string, error> DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;  // bits of the current group
  int count = 0;     // alphabet characters in the current group
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const uint8_t v = kDecode[static_cast<unsigned char>(text[i])];
    if (v < 64) {
      // Each character adds 6 bits; after four characters the 24 bits split into three bytes, high
      // byte first.
      acc = acc << 6 | v;
      if (++count == 4) {
        out.push_back(static_cast<char>(acc >> 16));
        out.push_back(static_cast<char>(acc >> 8));
        out.push_back(static_cast<char>(acc));
        acc = 0;
        count = 0;
      }
      continue;
    }
    if (v == kSkip) continue;
    // Padding after fewer than two characters cannot complete a byte, so it is refused at its own
    // offset.
    if (v == kInvalid || count < 2) return illegal(i);
    break;  // padding after two or three characters
  }
  if (i == text.size()) {
    if (count != 0) return illegal(text.size());
    return {std::move(out), nullptr};
  }

  // text[i] is the first '='. Two characters need "==", three need "=".
  int pads = 4 - count;
  for (; i < text.size() && pads > 0; ++i) {
    const uint8_t v = kDecode[static_cast<unsigned char>(text[i])];
    if (v == kSkip) continue;
    if (v != kPadding) return illegal(i);
    --pads;
  }
  if (pads > 0) return illegal(text.size());
  // After the padding, only CR and LF may follow.
  for (; i < text.size(); ++i) {
    if (kDecode[static_cast<unsigned char>(text[i])] != kSkip) return illegal(i);
  }
  // Two characters carry 12 bits, whose top 8 form one byte; three carry 18 bits, whose top 16
  // form two. For example, "QQ==" gives acc = 16<<6|16 = 1040, and 1040>>4 = 65, the byte 'A'.
  if (count == 2) {
    out.push_back(static_cast<char>(acc >> 4));
  } else {
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  }
  return {std::move(out), nullptr};
}

}  // namespace quillmere::codec

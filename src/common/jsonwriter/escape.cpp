#include "common/jsonwriter/escape.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace quillmere::jsonwriter {
namespace {

// For each byte: 0 when it is copied as it is, 1 when it needs a look (an escape,
// or the lead of a multi-byte sequence that must be validated).
struct byteClasses {
  std::array<uint8_t, 256> plain{};
  std::array<uint8_t, 256> html{};
  constexpr byteClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool special = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
      plain[c] = special ? 1 : 0;
      html[c] = (special || c == '<' || c == '>' || c == '&') ? 1 : 0;
    }
  }
};
constexpr byteClasses kClasses;

// Word-at-a-time test of eight bytes: true when any of them may need a look
// (a byte >= 0x80, a control character, '"', '\\', and with `html` '<' '>' '&').
// Exact "no" answers let plain runs be skipped eight bytes at a time.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

constexpr uint64_t hasZeroByte(uint64_t v) { return (v - kOnes) & ~v & kHighs; }
constexpr uint64_t hasByte(uint64_t v, unsigned char c) { return hasZeroByte(v ^ (kOnes * c)); }

bool wordNeedsLook(uint64_t w, bool html) {
  uint64_t hit = (w & kHighs) | ((w - kOnes * 0x20) & ~w & kHighs) | hasByte(w, '"') | hasByte(w, '\\');
  if (html) hit |= hasByte(w, '<') | hasByte(w, '>') | hasByte(w, '&');
  return hit != 0;
}

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at p[0..n) (n >= 1, p[0] >= 0x80), or 0.
size_t sequenceLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && isCont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || !isCont(p[2])) return 0;
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;  // E0: no overlong forms
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;  // ED: no surrogates
    return p[1] >= lo && p[1] <= hi ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || !isCont(p[2]) || !isCont(p[3])) return 0;
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;  // F0: no overlong forms
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;  // F4: nothing above U+10FFFF
    return p[1] >= lo && p[1] <= hi ? 4 : 0;
  }
  return 0;  // continuation byte, C0, C1 or F5..FF
}

void appendControl(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, sizeof esc);
    }
  }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text, bool escapeHTML) {
  if (out.capacity() - out.size() < text.size()) out.reserve(out.size() + text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const uint8_t* cls = escapeHTML ? kClasses.html.data() : kClasses.plain.data();
  size_t run = 0;  // start of the pending run of bytes copied unchanged
  size_t i = 0;
  while (i < n) {
    while (n - i >= 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (wordNeedsLook(w, escapeHTML)) break;
      i += 8;
    }
    while (i < n && cls[p[i]] == 0) ++i;
    if (i == n) break;
    const unsigned char c = p[i];
    if (c >= 0x80) {
      const size_t len = sequenceLength(p + i, n - i);
      const bool separator = len == 3 && c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] & 0xFE) == 0xA8;
      if (len != 0 && !separator) {
        i += len;
        continue;
      }
      out.append(text.data() + run, i - run);
      if (separator) {
        out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
        i += 3;
      } else {
        out += "\\ufffd";
        i += 1;
      }
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: appendControl(out, c);
    }
    run = ++i;
  }
  out.append(text.data() + run, n - run);
}

void AppendString(std::string& out, std::string_view text, bool escapeHTML) {
  if (out.capacity() - out.size() < text.size() + 2) out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  AppendEscaped(out, text, escapeHTML);
  out.push_back('"');
}

}  // namespace quillmere::jsonwriter

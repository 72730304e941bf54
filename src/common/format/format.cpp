/*
 * Implements the formatter's out-of-line parts. VFormat scans the format text once, copying plain
 * characters and taking one erased Arg per verb, strictly in order. writeArg picks a rendering
 * from the verb and the Arg's kind. Mismatches never throw: they are written inline as %!verb(...)
 * markers by writeBad, and leftover arguments are listed at the end.
 */
#include "common/format/format.h"

#include <cstdio>

namespace quillmere::format {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void writeHexBytes(std::string& out, std::string_view bytes) {
  out.reserve(out.size() + bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
}

// A negative signed value prints a minus sign and then the hex magnitude, so -255 becomes "-ff".
// Subtracting from 0ULL gives the magnitude even for the most negative long long, where plain
// negation would overflow.
void writeHexInt(std::string& out, const Arg& a) {
  unsigned long long v = a.uvalue;
  if (!a.isUnsigned) {
    if (a.ivalue < 0) {
      out.push_back('-');
      v = 0ULL - static_cast<unsigned long long>(a.ivalue);
    } else {
      v = static_cast<unsigned long long>(a.ivalue);
    }
  }
  char buf[20];
  auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

void writeBad(std::string& out, char verb, const Arg& a) {
  out += "%!";
  out.push_back(verb);
  out.push_back('(');
  a.write(out, a.value, 'v', false);
  out.push_back(')');
}

// %s on text appends the raw bytes. %d accepts only integers. %x encodes text byte by byte and
// integers numerically, and it hex-encodes the %v form of anything else.
void writeArg(std::string& out, char verb, bool plus, const Arg& a) {
  switch (verb) {
    case 'v':
      a.write(out, a.value, 'v', plus);
      return;
    case 's':
      if (a.kind == Kind::text) {
        out.append(a.text);
      } else {
        a.write(out, a.value, 's', false);
      }
      return;
    case 'd':
      if (a.kind == Kind::integer) {
        a.write(out, a.value, 'v', false);
      } else {
        writeBad(out, verb, a);
      }
      return;
    case 'x':
      if (a.kind == Kind::text) {
        writeHexBytes(out, a.text);
      } else if (a.kind == Kind::integer) {
        writeHexInt(out, a);
      } else {
        std::string tmp;
        a.write(tmp, a.value, 'v', false);
        writeHexBytes(out, tmp);
      }
      return;
    default:
      writeBad(out, verb, a);
  }
}

}  // namespace

void formatValue(std::string& out, Pointer v, bool) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", v.p);
  out.append(buf);
}

std::string VFormat(std::string_view fmt, std::span<const Arg> args) {
  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    if (i + 1 >= fmt.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = fmt[++i];
    if (verb == '%') {
      out.push_back('%');
      continue;
    }
    bool plus = false;
    // A '+' at the very end of the format stays as the verb, so it reaches writeBad and prints as
    // %!+(value).
    if (verb == '+' && i + 1 < fmt.size()) {
      plus = true;
      verb = fmt[++i];
    }
    // Example: "%d %s" with the single argument 5 gives "5 %!s(MISSING)". A missing value does not
    // stop the text that follows it.
    if (next >= args.size()) {
      out += "%!";
      out.push_back(verb);
      out += "(MISSING)";
      continue;
    }
    writeArg(out, verb, plus, args[next++]);
  }
  // Example: "%d" with the arguments 1 and 2 gives "1%!(EXTRA 2)".
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      args[k].write(out, args[k].value, 'v', false);
    }
    out.push_back(')');
  }
  return out;
}

}  // namespace quillmere::format

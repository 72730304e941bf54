/*
 * Maps object-file addresses to source file and line by running each line-number program in
 * .debug_line once. findLines sorts the requested addresses, each kept with its original index,
 * and walks the section unit by unit through one unitReader. readHeader loads a unit's
 * state-machine parameters and its file and directory tables, then runProgram decodes opcodes and
 * reports rows. Two consecutive rows of a sequence cover the half-open range between their
 * addresses, and row fills any still-empty result in that range from the earlier row. Reads go
 * through a cursor bounded by the unit's end, so a malformed unit stops early and the next unit is
 * still read.
 */
#include "common/exception/dwarfline.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace quillmere::exception {
namespace {

// Bounds-checked little-endian reader; once a read runs past the end, every later
// read yields zero and ok() turns false.
class cursor {
 public:
  cursor(std::string_view data, std::size_t pos, std::size_t end) : data_(data), pos_(pos), end_(end) {}

  bool ok() const { return ok_; }
  std::size_t pos() const { return pos_; }
  bool atEnd() const { return pos_ >= end_; }

  // Assembles n bytes, least significant first; bytes past the eighth are consumed but not used.
  // If fewer than n bytes remain, the cursor fails and 0 is returned.
  std::uint64_t fixed(std::size_t n) {
    if (!take(n)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n && i < 8; ++i) v |= std::uint64_t{static_cast<unsigned char>(data_[pos_ - n + i])} << (8 * i);
    return v;
  }
  // ULEB128: seven bits per byte, low group first, until a byte without the top bit; bits beyond
  // 64 are dropped. Example: E5 8E 26 gives 0x65 + (0x0E << 7) + (0x26 << 14) = 624485.
  std::uint64_t uleb() {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (!take(1)) return 0;
      const auto b = static_cast<unsigned char>(data_[pos_ - 1]);
      if (shift < 64) v |= std::uint64_t{b & 0x7fu} << shift;
      if ((b & 0x80) == 0) return v;
    }
  }
  // SLEB128: decoded like uleb, then bit 6 of the last byte is the sign and is copied into all
  // higher bits. Example: the single byte 7F gives 0x7F with shift 7 and the sign set, so every
  // bit from 7 up is filled and the result is -1.
  std::int64_t sleb() {
    std::uint64_t v = 0;
    unsigned shift = 0;
    unsigned char b;
    do {
      if (!take(1)) return 0;
      b = static_cast<unsigned char>(data_[pos_ - 1]);
      if (shift < 64) v |= std::uint64_t{b & 0x7fu} << shift;
      shift += 7;
    } while (b & 0x80);
    if (shift < 64 && (b & 0x40)) v |= ~std::uint64_t{0} << shift;
    return static_cast<std::int64_t>(v);
  }
  // When no NUL comes before the end, the text up to the end is still returned, but the cursor
  // fails.
  std::string_view cstring() {
    std::size_t n = 0;
    while (pos_ + n < end_ && data_[pos_ + n] != '\0') ++n;
    std::string_view s = data_.substr(pos_, n);
    take(n + 1);
    return s;
  }
  void skip(std::uint64_t n) { take(n); }

 private:
  bool take(std::uint64_t n) {
    if (!ok_ || n > end_ - pos_) {
      ok_ = false;
      pos_ = end_;
      return false;
    }
    pos_ += n;
    return true;
  }

  std::string_view data_;
  std::size_t pos_;
  const std::size_t end_;
  bool ok_ = true;
};

std::string_view stringAt(std::string_view section, std::uint64_t offset) {
  if (offset >= section.size()) return {};
  std::string_view rest = section.substr(offset);
  return rest.substr(0, rest.find('\0'));
}

constexpr std::uint64_t kPath = 1, kDirectoryIndex = 2;  // DW_LNCT_*

// Reads one DWARF 5 entry list (directories or files) as (path, directory index).
bool readEntries(cursor& c, const debugSections& s, bool dwarf64, std::vector<std::pair<std::string_view, std::uint64_t>>& out) {
  // The entry format is a one-byte count of (content type, form) pairs; each entry then holds one
  // value per pair, in that order.
  const std::uint64_t formatCount = c.fixed(1);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> formats;
  for (std::uint64_t i = 0; i < formatCount && c.ok(); ++i) {
    const std::uint64_t content = c.uleb();
    const std::uint64_t form = c.uleb();
    formats.emplace_back(content, form);
  }
  const std::uint64_t count = c.uleb();
  for (std::uint64_t i = 0; i < count && c.ok(); ++i) {
    std::pair<std::string_view, std::uint64_t> entry{};
    for (auto [content, form] : formats) {
      std::string_view text;
      std::uint64_t number = 0;
      switch (form) {
        case 0x08: text = c.cstring(); break;                                  // string
        case 0x1f: text = stringAt(s.lineStr, c.fixed(dwarf64 ? 8 : 4)); break;  // line_strp
        case 0x0e: text = stringAt(s.str, c.fixed(dwarf64 ? 8 : 4)); break;      // strp
        case 0x0f: number = c.uleb(); break;                                   // udata
        case 0x0b: number = c.fixed(1); break;                                 // data1
        case 0x05: number = c.fixed(2); break;                                 // data2
        case 0x06: number = c.fixed(4); break;                                 // data4
        case 0x07: number = c.fixed(8); break;                                 // data8
        case 0x1e: c.skip(16); break;                                          // data16
        case 0x09: c.skip(c.uleb()); break;                                    // block
        default: return false;                                                 // strx etc.
      }
      if (content == kPath) entry.first = text;
      if (content == kDirectoryIndex) entry.second = number;
    }
    out.push_back(entry);
  }
  return c.ok();
}

struct target {
  std::uint64_t address;
  std::size_t index;
};

// Decodes one line-number unit at a time and writes matches into out_. Header fields, tables and
// the previous row belong to the current unit, and read resets the tables and the previous row
// before each unit. targets_ must stay sorted by address for row's binary search.
class unitReader {
 public:
  unitReader(const debugSections& s, const std::vector<target>& targets, std::vector<sourcePosition>& out)
      : s_(s), targets_(targets), out_(out) {}

  // Reads the unit at `start`; returns the offset of the next unit, or 0 at the end.
  std::size_t read(std::size_t start);

 private:
  bool readHeader(cursor& c);
  void runProgram(cursor& c);
  void row(std::uint64_t address, std::uint64_t file, std::int64_t line, bool endSequence);
  std::string fileName(std::uint64_t file) const;

  const debugSections& s_;
  const std::vector<target>& targets_;
  std::vector<sourcePosition>& out_;

  std::uint16_t version_ = 0;
  bool dwarf64_ = false;
  std::uint64_t addressSize_ = 8, minInstruction_ = 1, lineRange_ = 1, opcodeBase_ = 1;
  std::int64_t lineBase_ = 0;
  std::vector<std::uint64_t> opcodeLengths_;
  std::vector<std::pair<std::string_view, std::uint64_t>> dirs_, files_;
  bool havePrevious_ = false;
  std::uint64_t prevAddress_ = 0, prevFile_ = 0;
  std::int64_t prevLine_ = 0;
};

std::size_t unitReader::read(std::size_t start) {
  cursor head(s_.line, start, s_.line.size());
  // A 32-bit length of 0xffffffff announces the 64-bit format: the real length follows in eight
  // bytes, and header offsets are eight bytes wide.
  std::uint64_t length = head.fixed(4);
  dwarf64_ = length == 0xffffffffu;
  if (dwarf64_) length = head.fixed(8);
  // A zero length, or one that runs past the section, returns 0, and findLines then stops reading
  // further units.
  if (!head.ok() || length == 0 || length > s_.line.size() - head.pos()) return 0;
  const std::size_t end = head.pos() + length;
  cursor c(s_.line, head.pos(), end);
  dirs_.clear();
  files_.clear();
  opcodeLengths_.clear();
  havePrevious_ = false;
  if (readHeader(c)) runProgram(c);
  // The next unit starts at end whether or not this one could be decoded, so a rejected unit is
  // skipped.
  return end;
}

bool unitReader::readHeader(cursor& c) {
  version_ = static_cast<std::uint16_t>(c.fixed(2));
  if (version_ < 2 || version_ > 5) return false;
  if (version_ >= 5) {
    addressSize_ = c.fixed(1);
    c.skip(1);  // segment selector size
  }
  const std::uint64_t headerLength = c.fixed(dwarf64_ ? 8 : 4);
  const std::size_t programStart = c.pos();
  minInstruction_ = c.fixed(1);
  if (version_ >= 4) c.skip(1);  // maximum operations per instruction
  c.skip(1);                     // default is_stmt
  lineBase_ = static_cast<std::int8_t>(c.fixed(1));
  lineRange_ = c.fixed(1);
  opcodeBase_ = c.fixed(1);
  if (lineRange_ == 0 || opcodeBase_ == 0) return false;
  for (std::uint64_t i = 1; i < opcodeBase_; ++i) opcodeLengths_.push_back(c.fixed(1));
  if (version_ >= 5) {
    if (!readEntries(c, s_, dwarf64_, dirs_) || !readEntries(c, s_, dwarf64_, files_)) return false;
  } else {
    for (std::string_view d = c.cstring(); !d.empty() && c.ok(); d = c.cstring()) dirs_.emplace_back(d, 0);
    for (std::string_view f = c.cstring(); !f.empty() && c.ok(); f = c.cstring()) {
      const std::uint64_t dir = c.uleb();
      c.uleb();  // modification time
      c.uleb();  // length
      files_.emplace_back(f, dir);
    }
  }
  if (!c.ok() || headerLength < c.pos() - programStart) return false;
  c.skip(headerLength - (c.pos() - programStart));
  return c.ok();
}

void unitReader::runProgram(cursor& c) {
  std::uint64_t address = 0, file = 1;
  std::int64_t line = 1;
  while (c.ok() && !c.atEnd()) {
    const std::uint64_t op = c.fixed(1);
    if (!c.ok()) return;
    // A special opcode advances both address and line in one byte. Example with opcode_base 13,
    // line_base -5, line_range 14 and opcode 75: adjusted is 62, the address gains 62/14 = 4
    // instructions, the line gains -5 + 62%14 = +1, and a row is reported.
    if (op >= opcodeBase_) {
      const std::uint64_t adjusted = op - opcodeBase_;
      address += minInstruction_ * (adjusted / lineRange_);
      line += lineBase_ + static_cast<std::int64_t>(adjusted % lineRange_);
      row(address, file, line, false);
      continue;
    }
    switch (op) {
      case 0: {  // extended opcode
        const std::uint64_t len = c.uleb();
        const std::size_t next = c.pos() + len;
        const std::uint64_t sub = len ? c.fixed(1) : 0;
        if (sub == 1) {  // end_sequence
          row(address, file, line, true);
          address = 0, file = 1, line = 1;
        } else if (sub == 2) {  // set_address
          address = c.fixed(len - 1 <= 8 ? len - 1 : addressSize_);
        } else if (sub == 3 && version_ < 5) {  // define_file
          std::string_view name = c.cstring();
          const std::uint64_t dir = c.uleb();
          files_.emplace_back(name, dir);
        }
        if (c.ok() && c.pos() < next) c.skip(next - c.pos());
        break;
      }
      case 1: row(address, file, line, false); break;                        // copy
      case 2: address += minInstruction_ * c.uleb(); break;                  // advance_pc
      case 3: line += c.sleb(); break;                                       // advance_line
      case 4: file = c.uleb(); break;                                        // set_file
      // Advances the address as special opcode 255 would, without a row; with opcode_base 13 and
      // line_range 14 that is 17 instructions.
      case 8: address += minInstruction_ * ((255 - opcodeBase_) / lineRange_); break;  // const_add_pc
      case 9: address += c.fixed(2); break;                                  // fixed_advance_pc
      default:
        // Standard opcodes not handled above are skipped by reading the number of ULEB operands
        // the header gives for them. op is at least 1 and below opcode_base here, so the index is
        // in range.
        for (std::uint64_t i = 0; i < opcodeLengths_[op - 1]; ++i) c.uleb();
    }
  }
}

void unitReader::row(std::uint64_t address, std::uint64_t file, std::int64_t line, bool endSequence) {
  if (havePrevious_ && address > prevAddress_) {
    // Finds the first target at or above the previous row's address; targets are filled up to, but
    // not including, the new row's address.
    auto it = std::lower_bound(targets_.begin(), targets_.end(), prevAddress_,
                               [](const target& t, std::uint64_t a) { return t.address < a; });
    for (; it != targets_.end() && it->address < address; ++it) {
      sourcePosition& pos = out_[it->index];
      // A target already filled by an earlier unit or sequence keeps its first answer, and a
      // non-positive line is never reported.
      if (!pos.file.empty() || prevLine_ <= 0) continue;
      pos.file = fileName(prevFile_);
      pos.line = static_cast<int>(std::min<std::int64_t>(prevLine_, 0x7fffffff));
    }
  }
  // An end_sequence row only closes the last range; the row after it starts a new sequence with
  // nothing before it.
  havePrevious_ = !endSequence;
  prevAddress_ = address;
  prevFile_ = file;
  prevLine_ = line;
}

std::string unitReader::fileName(std::uint64_t file) const {
  // DWARF 5 numbers files from 0, earlier versions from 1; directory 0 of earlier
  // versions is the compilation folder, which the line table does not name.
  const std::uint64_t index = version_ >= 5 ? file : file - 1;
  if (index >= files_.size()) return {};
  auto [name, dir] = files_[index];
  std::string_view folder;
  if (version_ >= 5 && dir < dirs_.size()) folder = dirs_[dir].first;
  if (version_ < 5 && dir >= 1 && dir <= dirs_.size()) folder = dirs_[dir - 1].first;
  // Absolute names and names without a known folder come back unchanged. Example (version 4):
  // dirs_ {"src"}, files_[1] = ("a.c", 1); file 2 selects folder dirs_[0] and gives "src/a.c".
  if (name.empty() || name.front() == '/' || folder.empty()) return std::string(name);
  std::string path(folder);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

}  // namespace

std::vector<sourcePosition> findLines(const debugSections& sections, std::span<const std::uint64_t> addresses) {
  std::vector<sourcePosition> out(addresses.size());
  // The cursor assembles values as little-endian, so on a big-endian host no table is read and
  // every position stays empty.
  if constexpr (std::endian::native != std::endian::little) return out;
  std::vector<target> targets;
  for (std::size_t i = 0; i < addresses.size(); ++i) targets.push_back({addresses[i], i});
  // Sorting lets row binary-search the targets, and the stored index returns each answer to its
  // caller's slot; equal addresses are all filled.
  std::sort(targets.begin(), targets.end(), [](const target& a, const target& b) { return a.address < b.address; });
  unitReader reader(sections, targets, out);
  for (std::size_t start = 0; start < sections.line.size();) {
    const std::size_t next = reader.read(start);
    if (next == 0) break;
    start = next;
  }
  return out;
}

}  // namespace quillmere::exception

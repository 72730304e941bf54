// A read-only view of an ELF object file on disk, for looking up symbols and debug
// sections of a loaded object.
//
// The file is mapped read-only at construction and unmapped by the destructor; every
// access is bounds-checked, so a truncated or malformed file only yields "not found".
// An elfImage is used by one thread; it is neither copied nor moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere::exception {

class elfImage {
 public:
  // Maps `path`; Valid() tells whether it is a 64-bit ELF file of this machine.
  explicit elfImage(const std::string& path);
  ~elfImage();
  elfImage(const elfImage&) = delete;
  elfImage& operator=(const elfImage&) = delete;

  bool Valid() const { return valid_; }

  // The bytes of the section named `name`, or an empty view when there is none (or it
  // is compressed or lies outside the file).
  std::string_view Section(std::string_view name) const;

  // The (mangled) name of the function symbol whose range holds `address` (an address
  // of the file, before relocation), from the full symbol table or, failing that, the
  // dynamic one; empty when none does.
  std::string_view FunctionAt(std::uint64_t address) const;

 private:
  std::string_view functionIn(unsigned type, std::uint64_t address) const;

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool valid_ = false;
};

}  // namespace quillmere::exception

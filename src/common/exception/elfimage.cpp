/*
 * Maps an ELF file read-only and answers section and function-symbol lookups from the mapping. The
 * constructor opens, maps and closes the file, then accepts it only if the header has the ELF
 * magic, the 64-bit class and section-header entries of Elf64_Shdr size; Section and FunctionAt
 * return empty for anything else. Headers and symbols are copied out through readAt, and offsets
 * and sizes are checked against the file size before names or section bytes are used. Returned
 * views point into the mapping and last only as long as the elfImage.
 */
#include "common/exception/elfimage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace quillmere::exception {
namespace {

// Copies a record out of the mapping (the file gives no alignment guarantee).
template <class T>
std::optional<T> readAt(const unsigned char* data, std::size_t size, std::uint64_t offset) {
  // Testing offset > size first keeps size - offset from wrapping.
  if (offset > size || size - offset < sizeof(T)) return std::nullopt;
  T value;
  std::memcpy(&value, data + offset, sizeof(T));
  return value;
}

}  // namespace

elfImage::elfImage(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  struct stat st;
  // Only a non-empty regular file is mapped. Otherwise data_ stays null and size_ zero, so readAt
  // fails and the image is not valid.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<const unsigned char*>(p);
      size_ = static_cast<std::size_t>(st.st_size);
    }
  }
  ::close(fd);  // read-only descriptor: nothing is lost if closing fails
  auto header = readAt<Elf64_Ehdr>(data_, size_, 0);
  valid_ = header && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
           header->e_ident[EI_CLASS] == ELFCLASS64 && header->e_shentsize == sizeof(Elf64_Shdr);
}

elfImage::~elfImage() {
  if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
}

std::string_view elfImage::Section(std::string_view name) const {
  if (!valid_) return {};
  auto header = readAt<Elf64_Ehdr>(data_, size_, 0);
  // e_shstrndx selects the section whose bytes hold every section's name.
  auto names = readAt<Elf64_Shdr>(data_, size_, header->e_shoff + std::uint64_t{header->e_shstrndx} * sizeof(Elf64_Shdr));
  if (!names || names->sh_offset > size_ || size_ - names->sh_offset < names->sh_size) return {};
  const char* nameTable = reinterpret_cast<const char*>(data_ + names->sh_offset);
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    auto section = readAt<Elf64_Shdr>(data_, size_, header->e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr));
    if (!section || section->sh_name >= names->sh_size) continue;
    std::string_view sectionName(nameTable + section->sh_name,
                                 strnlen(nameTable + section->sh_name, names->sh_size - section->sh_name));
    if (sectionName != name) continue;
    // A SHT_NOBITS section has no bytes in the file, and a compressed one could not be read as is;
    // both give an empty view.
    if (section->sh_type == SHT_NOBITS || (section->sh_flags & SHF_COMPRESSED) != 0) return {};
    if (section->sh_offset > size_ || size_ - section->sh_offset < section->sh_size) return {};
    return {reinterpret_cast<const char*>(data_ + section->sh_offset), section->sh_size};
  }
  return {};
}

// The full symbol table also lists non-exported functions; the dynamic table is tried only when it
// names nothing, as in a stripped file.
std::string_view elfImage::FunctionAt(std::uint64_t address) const {
  if (!valid_) return {};
  std::string_view name = functionIn(SHT_SYMTAB, address);
  return name.empty() ? functionIn(SHT_DYNSYM, address) : name;
}

std::string_view elfImage::functionIn(unsigned type, std::uint64_t address) const {
  auto header = readAt<Elf64_Ehdr>(data_, size_, 0);
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    auto table = readAt<Elf64_Shdr>(data_, size_, header->e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr));
    if (!table || table->sh_type != type || table->sh_entsize != sizeof(Elf64_Sym)) continue;
    auto strings = readAt<Elf64_Shdr>(data_, size_, header->e_shoff + std::uint64_t{table->sh_link} * sizeof(Elf64_Shdr));
    if (!strings || strings->sh_offset > size_ || size_ - strings->sh_offset < strings->sh_size) continue;
    const std::uint64_t count = table->sh_size / sizeof(Elf64_Sym);
    for (std::uint64_t k = 0; k < count; ++k) {
      auto sym = readAt<Elf64_Sym>(data_, size_, table->sh_offset + k * sizeof(Elf64_Sym));
      if (!sym) break;
      const unsigned symType = ELF64_ST_TYPE(sym->st_info);
      // Only defined function symbols, including indirect ones, can match.
      if ((symType != STT_FUNC && symType != STT_GNU_IFUNC) || sym->st_shndx == SHN_UNDEF) continue;
      // The range is half-open and tested by subtraction, so a symbol of size zero never matches.
      // Example: st_value 0x1000 and st_size 0x20 match 0x101f but not 0x1020.
      if (address < sym->st_value || address - sym->st_value >= sym->st_size) continue;
      if (sym->st_name >= strings->sh_size) continue;
      const char* name = reinterpret_cast<const char*>(data_ + strings->sh_offset + sym->st_name);
      return {name, strnlen(name, strings->sh_size - sym->st_name)};
    }
  }
  return {};
}

}  // namespace quillmere::exception

/*
 * Turns return addresses into frames by grouping them by loaded object and reading each object's
 * file once. describeFrames fills every slot with "unknown", finds each address's object with
 * dl_iterate_phdr and gathers slot indexes per object path. describeModule then names each address
 * through dladdr1 or the object's ELF symbol table and makes one findLines call for all addresses
 * of that object, overwriting a slot's function, file or line only when something was found. The
 * load bias turns run-time addresses into the file addresses those tables use.
 */
#include "common/exception/symbolize.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <map>
#include <new>

#include "common/exception/dwarfline.h"
#include "common/exception/elfimage.h"

namespace quillmere::exception {
namespace {

constexpr char kUnknown[] = "unknown";

// The loaded object that holds an address: the file to read and the difference
// between run-time and file addresses.
struct module {
  std::string path;
  std::uintptr_t bias = 0;
};

struct moduleSearch {
  std::uintptr_t address;
  module found;
  bool ok = false;
};

// Returning 1 stops the iteration at the first loaded segment holding the address. Example:
// dlpi_addr 0x7f0000000000, p_vaddr 0x1000, p_memsz 0x500 holds 0x7f0000001200, and the bias is
// 0x7f0000000000.
int findModule(struct dl_phdr_info* info, size_t, void* arg) {
  auto* search = static_cast<moduleSearch*>(arg);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address < start || search->address - start >= ph.p_memsz) continue;
    // The program itself is listed with an empty name.
    const char* name = info->dlpi_name;
    search->found.path = (name == nullptr || name[0] == '\0') ? "/proc/self/exe" : name;
    search->found.bias = info->dlpi_addr;
    search->ok = true;
    return 1;
  }
  return 0;
}

std::string demangle(const char* name) {
  int status = 0;
  char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (plain == nullptr) return name;
  std::string out(plain);
  std::free(plain);
  return out;
}

// The exported symbol that covers `address`, through the dynamic loader.
std::string exportedFunction(std::uintptr_t address) {
  Dl_info info{};
  void* entry = nullptr;
  // Asking for the symbol entry gives its size, so the check below keeps a name only when the
  // address lies inside that symbol.
  if (dladdr1(reinterpret_cast<void*>(address), &info, &entry, RTLD_DL_SYMENT) == 0) return {};
  const auto* sym = static_cast<const ElfW(Sym)*>(entry);
  if (info.dli_sname == nullptr || sym == nullptr || info.dli_saddr == nullptr) return {};
  const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  if (address < start || address - start >= sym->st_size) return {};
  return demangle(info.dli_sname);
}

void describeModule(const module& m, const std::vector<std::size_t>& indexes, std::span<const std::uintptr_t> pcs,
                    std::vector<frame>& out) {
  elfImage image(m.path);
  std::vector<std::uint64_t> fileAddresses;
  for (std::size_t i : indexes) {
    // A return address points after the call; the call itself is one byte earlier.
    const std::uintptr_t address = pcs[i] - 1;
    // Subtracting the bias gives the address as the object file records it, which is what
    // FunctionAt and findLines expect.
    fileAddresses.push_back(address - m.bias);
    std::string name = exportedFunction(address);
    if (name.empty()) {
      std::string_view local = image.FunctionAt(address - m.bias);
      if (!local.empty()) name = demangle(std::string(local).c_str());
    }
    if (!name.empty()) out[i].function = std::move(name);
  }
  // Function names above are still tried without a valid image; only the DWARF lookup needs one.
  if (!image.Valid()) return;
  debugSections sections{image.Section(".debug_line"), image.Section(".debug_line_str"), image.Section(".debug_str")};
  if (sections.line.empty()) return;
  std::vector<sourcePosition> positions = findLines(sections, fileAddresses);
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    if (positions[k].file.empty()) continue;
    out[indexes[k]].file = std::move(positions[k].file);
    out[indexes[k]].line = positions[k].line;
  }
}

}  // namespace

std::vector<frame> describeFrames(std::span<const std::uintptr_t> pcs) {
  std::vector<frame> out;
  try {
    out.assign(pcs.size(), frame{kUnknown, kUnknown, 0});
    // Keyed by path, so addresses in the same object share one elfImage and one findLines call.
    std::map<std::string, std::pair<module, std::vector<std::size_t>>> byModule;
    for (std::size_t i = 0; i < pcs.size(); ++i) {
      // A zero address has no call before it, and subtracting one from it would wrap.
      if (pcs[i] == 0) continue;
      moduleSearch search{pcs[i] - 1, {}, false};
      dl_iterate_phdr(findModule, &search);
      if (!search.ok) continue;
      auto& entry = byModule[search.found.path];
      entry.first = search.found;
      entry.second.push_back(i);
    }
    for (const auto& [path, entry] : byModule) describeModule(entry.first, entry.second, pcs, out);
  } catch (const std::bad_alloc&) {
    // Out of memory: frames not yet described keep "unknown".
  }
  // If bad_alloc hit during assign, out may be short; this makes the result hold one frame per
  // address.
  out.resize(pcs.size(), frame{kUnknown, kUnknown, 0});
  return out;
}

}  // namespace quillmere::exception

// Turns return addresses of the running process into function names and source
// positions for the stack text of error values.
//
// Function names come from the symbol table of the object that holds the address
// (dladdr, then the object's own ELF symbol table, so that functions of the program
// that are not exported are named too), demangled. File and line come from the
// object's DWARF line table when the object carries one. Whatever cannot be found is
// reported as function "unknown", file "unknown", line 0.
//
// Reads the objects' files from disk (read-only mappings that are released before
// returning). Never fails and never throws; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillmere::exception {

struct frame {
  std::string function;
  std::string file;
  int line = 0;
};

// One entry per return address in `pcs`, in the same order.
std::vector<frame> describeFrames(std::span<const std::uintptr_t> pcs);

}  // namespace quillmere::exception

// Growth of large text buffers (program outputs, response bodies).
//
// Programs may print hundreds of megabytes; the buffers grow geometrically so that
// appending stays linear, and large buffers are placed where the kernel may back
// them with transparent huge pages, which cuts the cost of first touching the memory
// by two orders of magnitude on systems where page faults are expensive.
//
// Pure functions on the caller's string; not synchronised.
#pragma once

#include <cstddef>
#include <string>

namespace quillmere::membuf {

// Makes room for at least `more` bytes after the end of `s`; the content is kept.
// On growth the capacity at least doubles. Throws std::bad_alloc like std::string.
void ReserveMore(std::string& s, size_t more);

}  // namespace quillmere::membuf

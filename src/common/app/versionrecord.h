// The program's embedded version record: a JSON text fixed when the program is
// built, read by GetMetadata (common/app/metadata.h). Immutable; safe on any thread.
#pragma once

#include <string_view>

namespace quillmere::app {

// The embedded version record (JSON).
extern const std::string_view kVersionRecord;

}  // namespace quillmere::app

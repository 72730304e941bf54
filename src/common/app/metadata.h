// The program's identity: the embedded version record, the compile time and the
// build's commit, as the `Metadata` record.
//
// `GetMetadata` builds the record on its first call and keeps it in one
// process-wide slot; later calls return the same record (RunningSince does not
// move) with no error. The first call returns the decoding error of the embedded
// record, if any, together with the partly filled record, which stays in the slot.
// A compile-time text that cannot be read is reported on standard output (its error
// text and a line break) and the current time stands in for it.
//
// Thread-safety: GetMetadata may be called from any thread; the slot is guarded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/errors/error.h"
#include "common/timeutil/timeutil.h"

namespace quillmere::app {

struct SymanticVersion {
  int64_t Major = 0;
  int64_t Minor = 0;
  int64_t Patch = 0;
  int64_t Build = 0;

  // "Major.Minor.Patch.Build", e.g. 1.0.1166.0.
  std::string String() const;
};

struct FixedFileInfo {
  SymanticVersion FileVersion;
  SymanticVersion ProductVersion;
  std::string FileType;
};

struct StringFileInfo {
  std::string Description;     // "FileDescription": usage text of the command line
  std::string Copyright;       // "LegalCopyright": legal notice
  std::string Filename;        // "OriginalFilename": program name
  std::string ProductVersion;  // "ProductVersion": version text
  std::string ProductName;     // "ProductName": category of the Version command
};

struct Metadata {
  app::FixedFileInfo FixedFileInfo;
  app::StringFileInfo StringFileInfo;
  timeutil::Time RunningSince;  // when GetMetadata first ran
  timeutil::Time CompiledOn;    // the compile-time text, read as RFC 1123 with zone
  std::string BuildSHA;         // the build's commit; empty when the build sets none
};

// The commit identifier set when the program is built ("" when unset).
extern const std::string_view BuildCommitSHA;

// The compile-time text set when the program is built, e.g.
// "Mon, 09 Mar 2026 08:00:35 +0000".
extern const std::string_view CompiledOnText;

[[nodiscard]] std::pair<Metadata, error> GetMetadata();

// Builds a new record from the given parts, without touching the slot: `compiledOn`
// is read as RFC 1123 with a numeric zone (on failure its error text and a line
// break go to `diagnostics` and `runningSince` stands in); `record` is the JSON
// version record, its object keys matched without regard to ASCII letter case and
// unknown keys ignored. Returns the record, filled as far as decoding got, and the
// decoding error.
[[nodiscard]] std::pair<Metadata, error> BuildMetadata(std::string_view compiledOn, std::string_view buildSHA,
                                                       std::string_view record, timeutil::Time runningSince,
                                                       int diagnostics);

}  // namespace quillmere::app

// The `Version` record that the Version command prints, and its JSON form.
//
// The JSON form is one object, members in this order, with no blanks or line
// breaks and nothing after the closing brace: "name", "file_version",
// "product_version", "lastModifiedOn", "build_sha", "compiled_on",
// "running_since". Points in time are RFC 3339 texts in UTC (the zero time is
// 0001-01-01T00:00:00Z); texts are JSON strings with the HTML escapes.
//
// Thread-safety: as GetMetadata (common/app/metadata.h).
#pragma once

#include <string>
#include <utility>

#include "common/app/metadata.h"
#include "common/errors/error.h"
#include "common/timeutil/timeutil.h"

namespace quillmere::app {

struct Version {
  std::string Name;               // StringFileInfo.Filename
  std::string FileVersion;        // FixedFileInfo.FileVersion.String()
  std::string ProductVersion;     // StringFileInfo.ProductVersion
  timeutil::Time LastModifiedOn;  // never set: the zero time
  std::string BuildSHA;
  timeutil::Time CompiledOn;
  timeutil::Time RunningSince;
};

// The record built from GetMetadata; on a metadata error an empty record and the error.
[[nodiscard]] std::pair<Version, error> CreateVersion();

// The JSON form of `v`. Fails only for a time whose year lies outside 0000..9999.
[[nodiscard]] std::pair<std::string, error> EncodeVersion(const Version& v);

// Writes the JSON form of CreateVersion's record to `fd` in one write (continued
// after partial writes) and returns the first error met; on an error before the
// write nothing is written.
[[nodiscard]] error WriteVersion(int fd);

}  // namespace quillmere::app

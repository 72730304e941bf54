/*
 * Holds the embedded JSON version record that BuildMetadata decodes; its keys must match the
 * decoder's names, ignoring ASCII case.
 */
#include "common/app/versionrecord.h"

namespace quillmere::app {

// VarFileInfo has no decoder branch and is skipped.
const std::string_view kVersionRecord = R"json({
  "FixedFileInfo": {
    "FileVersion": {"Major": 1, "Minor": 0, "Patch": 1166, "Build": 0},
    "ProductVersion": {"Major": 1, "Minor": 0, "Patch": 1166, "Build": 0},
    "FileType": "01"
  },
  "StringFileInfo": {
    "FileDescription": "quillmere",
    "LegalCopyright": "Copyright (c) 2026 the quillmere authors",
    "OriginalFilename": "quillmere",
    "ProductVersion": "1.0.1166",
    "ProductName": "Ondrelle"
  },
  "VarFileInfo": {
    "Translation": {"LangID": "0409"}
  }
})json";

}  // namespace quillmere::app

/*
 * Builds the program's Metadata record from the compile-time text, the build commit and the
 * embedded JSON version record, and caches the first result for the whole process. BuildMetadata
 * parses the compile time, then parses the JSON and passes it to recordDecoder. recordDecoder
 * walks the top-level object and sends the FixedFileInfo and StringFileInfo members to section
 * decoders, which fill the record in place. GetMetadata runs BuildMetadata once under a mutex and
 * keeps the outcome in a static slot, whether or not decoding failed.
 */
#include "common/app/metadata.h"

#include <unistd.h>

#include <exception>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/app/output.h"
#include "common/app/versionrecord.h"
#include "common/format/format.h"
#include "common/textutil/fold.h"
#include "common/timeutil/timeparse.h"

#ifndef QUILLMERE_BUILD_SHA
// Build definitions take precedence over these defaults; without them both texts are empty.
#define QUILLMERE_BUILD_SHA ""
#endif
#ifndef QUILLMERE_COMPILED_ON
#define QUILLMERE_COMPILED_ON ""
#endif

namespace quillmere::app {

const std::string_view BuildCommitSHA = QUILLMERE_BUILD_SHA;
const std::string_view CompiledOnText = QUILLMERE_COMPILED_ON;

namespace {

// Ordered, so that members are visited in document order and a later spelling of
// a key wins.
using json = nlohmann::ordered_json;


// Decoding of the version record. Each step reports the path of a value of the
// wrong type; null leaves a field as it is.
class recordDecoder {
 public:
  // Fills `m` in place, so on an error the members decoded before it stay set. Top-level keys
  // other than the two sections are skipped without any check of their type.
  error Object(const json& v, std::string_view path, Metadata& m) {
    if (auto err = expectObject(v, path)) return err;
    for (const auto& [key, value] : v.items()) {
      error err;
      if (textutil::EqualFold(key, "FixedFileInfo")) {
        err = fixed(value, join(path, "FixedFileInfo"), m.FixedFileInfo);
      } else if (textutil::EqualFold(key, "StringFileInfo")) {
        err = strings(value, join(path, "StringFileInfo"), m.StringFileInfo);
      }
      if (err) return err;
    }
    return nullptr;
  }

 private:
  // Paths are built from the canonical member names rather than the key's spelling: a bad "major"
  // under the file version is reported as "FixedFileInfo.FileVersion.Major".
  static std::string join(std::string_view path, std::string_view key) {
    return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
  }

  static error wrongType(std::string_view path, std::string_view want, const json& v) {
    return NewError(format::Sprintf("version record: cannot decode %s into %s of type %s", v.type_name(), path, want));
  }

  // Null passes as well as an object, because null means the field keeps its default. At the top
  // level the empty path is reported as "the record".
  static error expectObject(const json& v, std::string_view path) {
    if (v.is_object() || v.is_null()) return nullptr;
    return wrongType(path.empty() ? "the record" : path, "object", v);
  }

  static error text(const json& v, const std::string& path, std::string& out) {
    if (v.is_null()) return nullptr;
    if (!v.is_string()) return wrongType(path, "string", v);
    out = v.get<std::string>();
    return nullptr;
  }

  // Accepts only JSON integers that fit in int64. For example, 1166 is stored, while an unsigned
  // value above INT64_MAX such as 9223372036854775808, a float such as 1.5, or a string is
  // refused.
  static error integer(const json& v, const std::string& path, int64_t& out) {
    if (v.is_null()) return nullptr;
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > INT64_MAX)) {
      out = v.get<int64_t>();
      return nullptr;
    }
    return wrongType(path, "int64", v);
  }

  // Every key is tested against all four names, ignoring ASCII case, so "MAJOR" sets Major. Keys
  // matching none of the names are ignored.
  static error version(const json& v, const std::string& path, SymanticVersion& out) {
    if (auto err = expectObject(v, path)) return err;
    if (v.is_null()) return nullptr;
    for (const auto& [key, value] : v.items()) {
      error err;
      if (textutil::EqualFold(key, "major")) err = integer(value, join(path, "Major"), out.Major);
      if (textutil::EqualFold(key, "minor")) err = integer(value, join(path, "Minor"), out.Minor);
      if (textutil::EqualFold(key, "patch")) err = integer(value, join(path, "Patch"), out.Patch);
      if (textutil::EqualFold(key, "build")) err = integer(value, join(path, "Build"), out.Build);
      if (err) return err;
    }
    return nullptr;
  }

  static error fixed(const json& v, const std::string& path, FixedFileInfo& out) {
    if (auto err = expectObject(v, path)) return err;
    if (v.is_null()) return nullptr;
    for (const auto& [key, value] : v.items()) {
      error err;
      if (textutil::EqualFold(key, "FileVersion")) err = version(value, join(path, "FileVersion"), out.FileVersion);
      if (textutil::EqualFold(key, "ProductVersion")) err = version(value, join(path, "ProductVersion"), out.ProductVersion);
      if (textutil::EqualFold(key, "FileType")) err = text(value, join(path, "FileType"), out.FileType);
      if (err) return err;
    }
    return nullptr;
  }

  static error strings(const json& v, const std::string& path, StringFileInfo& out) {
    if (auto err = expectObject(v, path)) return err;
    if (v.is_null()) return nullptr;
    for (const auto& [key, value] : v.items()) {
      error err;
      if (textutil::EqualFold(key, "FileDescription")) err = text(value, join(path, "FileDescription"), out.Description);
      if (textutil::EqualFold(key, "LegalCopyright")) err = text(value, join(path, "LegalCopyright"), out.Copyright);
      if (textutil::EqualFold(key, "OriginalFilename")) err = text(value, join(path, "OriginalFilename"), out.Filename);
      if (textutil::EqualFold(key, "ProductVersion")) err = text(value, join(path, "ProductVersion"), out.ProductVersion);
      if (textutil::EqualFold(key, "ProductName")) err = text(value, join(path, "ProductName"), out.ProductName);
      if (err) return err;
    }
    return nullptr;
  }
};

}  // namespace

std::string SymanticVersion::String() const { return format::Sprintf("%v.%v.%v.%v", Major, Minor, Patch, Build); }

// The compile time is parsed and RunningSince is set before the JSON is read, so those fields are
// filled even when the record fails to decode.
std::pair<Metadata, error> BuildMetadata(std::string_view compiledOn, std::string_view buildSHA,
                                         std::string_view record, timeutil::Time runningSince, int diagnostics) {
  Metadata m;
  auto [compiled, perr] = timeutil::ParseRFC1123Z(compiledOn);
  if (perr) {
    (void)WriteAll(diagnostics, perr->Error() + "\n");  // a diagnostic only; nothing to do if it fails
    // After a bad compile-time text, CompiledOn equals RunningSince.
    compiled = runningSince;
  }
  m.RunningSince = runningSince;
  m.CompiledOn = compiled;
  m.BuildSHA = std::string(buildSHA);
  error err;
  try {
    // Malformed JSON throws from the parser. The catch turns that into an error with the "version
    // record: " prefix and leaves both sections at their defaults.
    const json doc = json::parse(record.begin(), record.end());
    err = recordDecoder().Object(doc, "", m);
  } catch (const std::exception& e) {
    err = NewError(std::string("version record: ") + e.what());
  }
  return {std::move(m), std::move(err)};
}

// The lock is held across BuildMetadata, so concurrent first callers wait and only one of them
// builds the record.
std::pair<Metadata, error> GetMetadata() {
  static std::mutex mu;
  static std::optional<Metadata> slot;
  std::lock_guard<std::mutex> lock(mu);
  // Later calls report no error even when the first build failed.
  if (slot) return {*slot, nullptr};
  auto [m, err] = BuildMetadata(CompiledOnText, BuildCommitSHA, kVersionRecord, timeutil::Now(), STDOUT_FILENO);
  // The record is stored whether or not there was an error. Copying into the slot before the move
  // keeps the slot intact.
  slot = m;
  return {std::move(m), err};
}

}  // namespace quillmere::app

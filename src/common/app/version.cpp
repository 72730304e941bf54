/*
 * Turns the cached metadata into the Version record and writes it as JSON: WriteVersion calls
 * CreateVersion, then EncodeVersion, then WriteAll, and stops at the first error.
 */
#include "common/app/version.h"

#include <string_view>

#include "common/app/output.h"
#include "common/jsonwriter/writer.h"
#include "common/timeutil/timetext.h"

namespace quillmere::app {
namespace {

// The RFC 3339 text of `t`, or an error for years RFC 3339 cannot write.
error timeText(std::string_view name, const timeutil::Time& t, std::string& out) {
  const int64_t year = timeutil::ToCivil(t).year;
  // RFC 3339 writes a four-digit year, so years outside 0..9999 are refused before any formatting.
  if (year < 0 || year > 9999) {
    return NewError("json: cannot encode " + std::string(name) + ": year " + std::to_string(year) +
                    " outside of range [0,9999]");
  }
  out = timeutil::FormatRFC3339(t);
  return nullptr;
}

}  // namespace

std::pair<Version, error> CreateVersion() {
  auto [m, err] = GetMetadata();
  // GetMetadata reports an error only on its first call. The command-line run reads the metadata
  // first, so by the time WriteVersion gets here this branch no longer fires.
  if (err) return {Version{}, err};
  Version v;
  v.Name = m.StringFileInfo.Filename;
  v.FileVersion = m.FixedFileInfo.FileVersion.String();
  v.ProductVersion = m.StringFileInfo.ProductVersion;
  v.BuildSHA = m.BuildSHA;
  v.CompiledOn = m.CompiledOn;
  v.RunningSince = m.RunningSince;
  return {std::move(v), nullptr};
}

std::pair<std::string, error> EncodeVersion(const Version& v) {
  std::string lastModified, compiled, running;
  // All three times are checked before the writer starts, so a failure returns no partial JSON.
  if (auto err = timeText("lastModifiedOn", v.LastModifiedOn, lastModified)) return {std::string(), err};
  if (auto err = timeText("compiled_on", v.CompiledOn, compiled)) return {std::string(), err};
  if (auto err = timeText("running_since", v.RunningSince, running)) return {std::string(), err};
  std::string out;
  jsonwriter::Writer w(out);
  w.BeginObject();
  w.Member("name", v.Name);
  w.Member("file_version", v.FileVersion);
  w.Member("product_version", v.ProductVersion);
  // LastModifiedOn stays at the zero time, whose year is 1 and passes the range check.
  w.Member("lastModifiedOn", lastModified);
  w.Member("build_sha", v.BuildSHA);
  w.Member("compiled_on", compiled);
  w.Member("running_since", running);
  w.EndObject();
  return {std::move(out), nullptr};
}

error WriteVersion(int fd) {
  auto [v, err] = CreateVersion();
  if (err) return err;
  auto [text, encErr] = EncodeVersion(v);
  if (encErr) return encErr;
  return WriteAll(fd, text);
}

}  // namespace quillmere::app

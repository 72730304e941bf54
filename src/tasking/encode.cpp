/*
 * Writes the result message in a single pass through the JSON writer into a string reserved from
 * estimatedSize. The timestamp's year is checked first, since that is the only field here that can
 * fail to encode. writeResult picks the form of "result" from the optional variant.
 */
#include "tasking/encode.h"

#include <new>
#include <string_view>
#include <variant>

#include "common/jsonwriter/writer.h"
#include "common/membuf/buffer.h"
#include "common/timeutil/timetext.h"

namespace quillmere::tasking {
namespace {

// Bytes the text fields and the converted objects take before escaping, plus the
// fixed part of the message.
size_t estimatedSize(const ScriptPluginReturnMessage& r) {
  // The 256 bytes cover member names, quotes and punctuation. For example, 1000 bytes of stdout
  // and 200 of other texts give 1456 before the margin.
  size_t n = 256 + r.ExecutionID.size() + r.OriginID.size() + r.Status.size() + r.Stdout.size() +
             r.Stderr.size() + r.ErrorCategory.size() + r.ExecutionContext.size() + r.ExecutedBy.size();
  if (r.Result) {
    if (const auto* text = std::get_if<std::string>(&*r.Result)) {
      n += text->size();
    } else {
      for (const JSON& object : std::get<std::vector<JSON>>(*r.Result)) {
        // Three bytes for an object's braces and comma, and six per member for its quotes, colon
        // and comma.
        n += 3;
        for (const auto& [name, value] : object) n += name.size() + value.size() + 6;
      }
    }
  }
  // Room for a moderate number of escapes without growing the buffer.
  return n + n / 16;
}

void writeResult(jsonwriter::Writer& w, const std::optional<ResultValue>& result) {
  if (!result) {
    // An absent result is written as "" so the member is always present.
    w.String("");
    return;
  }
  if (const auto* text = std::get_if<std::string>(&*result)) {
    w.String(*text);
    return;
  }
  w.BeginArray();
  for (const JSON& object : std::get<std::vector<JSON>>(*result)) {
    w.BeginObject();
    for (const auto& [name, value] : object) w.Member(name, value);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

std::pair<std::string, error> EncodeResult(const ScriptPluginReturnMessage& r) {
  const int64_t year = timeutil::ToCivil(r.TimestampUTC).year;
  // A year of 10000, or a negative one, is refused here, before any output is built.
  if (year < 0 || year > 9999) {
    return {std::string(), NewError("json: cannot encode timestampUTC: year " + std::to_string(year) +
                                        " outside of range [0,9999]")};
  }
  try {
    std::string out;
    membuf::ReserveMore(out, estimatedSize(r));
    jsonwriter::Writer w(out);
    w.BeginObject();
    w.Member("executionID", r.ExecutionID);
    w.Member("originID", r.OriginID);
    w.Member("status", r.Status);
    w.Member("stdout", r.Stdout);
    w.Member("stderr", r.Stderr);
    // The key is written alone because the value may be a text or an array, which writeResult
    // chooses.
    w.Key("result");
    writeResult(w, r.Result);
    w.Member("timestampUTC", timeutil::FormatRFC3339(r.TimestampUTC));
    w.Member("errorCategory", r.ErrorCategory);
    w.Member("executionContext", r.ExecutionContext);
    w.Member("executedBy", r.ExecutedBy);
    w.EndObject();
    return {std::move(out), nullptr};
  } catch (const std::bad_alloc&) {
    return {std::string(), NewError("json: out of memory while encoding the result message")};
  }
}

}  // namespace quillmere::tasking

// The identical-output state file as the end-to-end tests see it: where it
// lies in a scratch root, tasks that ask for suppression, and the file read
// back as JSON.
#ifndef QUILLMERE_TESTS_E2E_STATE_FILE_H_
#define QUILLMERE_TESTS_E2E_STATE_FILE_H_

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "harness.h"
#include "wire.h"

namespace quillmere::e2e {

inline constexpr char kStateName[] = "scripts_execution_details.json";
inline constexpr char kStateRel[] = "tmp/scripting/scripts_execution_details.json";
inline constexpr char kLockName[] = "scripts_execution_details.json.lock";

// MD5 digests of outputs the tests' scripts print (standard output, then
// standard error), as `md5sum` gives them.
inline constexpr char kMd5Same[] = "847676261680bff61c72961c8198abc0";      // "same\n"
inline constexpr char kMd5SameE1[] = "e33ad6c056003f5378786fb4afa25a63";    // "same\n" "e1\n"
inline constexpr char kMd5SameE2[] = "f48b00cafa38d9570eac177a8fab4cdb";    // "same\n" "e2\n"
inline constexpr char kMd5Other[] = "ba7790b1708b71cb2b61b1a30d824712";     // "other\n"
inline constexpr char kMd5X[] = "401b30e3b8b5d629635a5c613cdb7919";         // "x\n"
inline constexpr char kMd5OutErr[] = "d367cf6e4405b4f5a962f5eac41f2ab4";    // "out" "err"

// A task of origin `origin` running `body` with the two counters set.
inline TaskRequest SuppressingTask(std::string origin, std::string body, int send, int suppress) {
  TaskRequest request;
  request.task()["originID"] = std::move(origin);
  request.Body(std::move(body)).Script("sendIdenticalCounter", send).Script("suppressIdenticalCounter", suppress);
  return request;
}

// The state file of `scratch` parsed; nullopt, with `error` set, when it is
// missing or not JSON. An empty file reads as the empty array.
inline std::optional<Json> ReadState(const ScratchRoot& scratch, std::string* error) {
  std::ifstream in(scratch.Path(kStateRel), std::ios::binary);
  if (!in) {
    *error = "no state file";
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty()) return Json::array();
  return ParseResult(text, error);
}

// The first record of `origin` in a parsed state, nullptr when there is none.
inline const Json* FindRecord(const Json& state, std::string_view origin) {
  if (!state.is_array()) return nullptr;
  for (const Json& record : state) {
    if (record.is_object() && record.contains("OriginID") && record["OriginID"] == std::string(origin)) {
      return &record;
    }
  }
  return nullptr;
}

}  // namespace quillmere::e2e

#endif  // QUILLMERE_TESTS_E2E_STATE_FILE_H_

// The script task message, the result message, and the value sets they share.
//
// `ScriptPluginInputMessage` (with its `ScriptPluginScript`) is what the scripting
// service sends; `ScriptPluginReturnMessage` is what the plugin answers. Both are
// plain values owned by whoever holds them. The texts of the value sets below are
// compared exactly (byte for byte, case-sensitive) everywhere.
//
// `formatValue` gives the three records their printf-style forms (common/format):
// %v prints the fields in order as "{a b ...}", %+v as "{Name:a ...}"; points in
// time print as time text, the result's `Result` as "<nil>", its text, or
// "[map[name:value ...] ...]".
//
// Decoding and encoding live in tasking/decode.h and tasking/encode.h.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/timeutil/timeutil.h"

namespace quillmere::tasking {

// Execution contexts (task field `ExecutionContext`); the empty text means kContextSystem.
inline constexpr char kContextSystem[] = "System";
inline constexpr char kContextCurrentLoggedInUser[] = "Current Logged In User";
inline constexpr char kContextSpecificUser[] = "Specific User";

// Status values (result field `Status`).
inline constexpr char kStatusSuccess[] = "Success";
inline constexpr char kStatusFailed[] = "Failed";

// Error categories (result field `ErrorCategory`); the empty text is the fifth.
inline constexpr char kCategoryExecutionCompleted[] = "Execution_Completed";
inline constexpr char kCategoryExecutionError[] = "Execution_Error";
inline constexpr char kCategoryOutOfSchedule[] = "Out_Of_Schedule";
inline constexpr char kCategoryEndpointExecutionTimeout[] = "Endpoint_Execution_Timeout";

struct ScriptPluginScript {
  std::string Executor;
  int32_t ExecutorVersion = 0;
  int32_t ExpectedExecutionTimeSec = 0;
  std::string Body;
  std::string OutputFormatType;
  int32_t SendIdenticalCounter = 0;
  int32_t SuppressIdenticalCounter = 0;
  timeutil::Time WaitTime;  // the zero time: no limit
  std::string ExecutionContext;
};

struct ScriptPluginInputMessage {
  std::string ExecutionID;
  std::string OriginID;
  ScriptPluginScript Script;
};

// One converted output object: member name -> value, in ascending byte order.
using JSON = std::map<std::string, std::string>;

// The result's "result" member: absent (written as ""), a text, or converted objects.
using ResultValue = std::variant<std::string, std::vector<JSON>>;

struct ScriptPluginReturnMessage {
  std::string ExecutionID;
  std::string OriginID;
  std::string Status;
  std::string Stdout;
  std::string Stderr;
  std::optional<ResultValue> Result;
  timeutil::Time TimestampUTC;
  std::string ErrorCategory;
  std::string ExecutionContext;
  std::string ExecutedBy;
};

void formatValue(std::string& out, const ScriptPluginScript& s, bool withFieldNames);
void formatValue(std::string& out, const ScriptPluginInputMessage& m, bool withFieldNames);
void formatValue(std::string& out, const ScriptPluginReturnMessage& m, bool withFieldNames);

}  // namespace quillmere::tasking

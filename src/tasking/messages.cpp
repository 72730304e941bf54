/*
 * Gives the three message records their printf-style forms by passing their fields, in declaration
 * order, to format::Record, which prints them with or without names. The result's optional variant
 * is wrapped in resultForm so that Record reaches the local formatValue overload for it.
 */
#include "tasking/messages.h"

#include "common/format/format.h"
#include "common/timeutil/timetext.h"

namespace quillmere::tasking {
namespace {

// The printed form of the "result" member, wrapped so that Record finds it.
struct resultForm {
  // A reference, not a copy; a resultForm lives only inside the call that formats its message.
  const std::optional<ResultValue>& value;
};

// Printed the same with and without field names. For example, the objects {a:1,b:2} and {c:3} give
// "[map[a:1 b:2] map[c:3]]", with members in ascending name order.
void formatValue(std::string& out, const resultForm& r, bool /*withFieldNames*/) {
  if (!r.value) {
    out += "<nil>";
    return;
  }
  if (const auto* text = std::get_if<std::string>(&*r.value)) {
    out += *text;
    return;
  }
  out.push_back('[');
  bool firstObject = true;
  for (const JSON& object : std::get<std::vector<JSON>>(*r.value)) {
    // Spaces go only between items, never before the first or after the last.
    if (!firstObject) out.push_back(' ');
    firstObject = false;
    out += "map[";
    bool firstMember = true;
    for (const auto& [name, value] : object) {
      if (!firstMember) out.push_back(' ');
      firstMember = false;
      out += name;
      out.push_back(':');
      out += value;
    }
    out.push_back(']');
  }
  out.push_back(']');
}

}  // namespace

void formatValue(std::string& out, const ScriptPluginScript& s, bool withFieldNames) {
  format::Record(out, withFieldNames)
      .Field("Executor", s.Executor)
      .Field("ExecutorVersion", s.ExecutorVersion)
      .Field("ExpectedExecutionTimeSec", s.ExpectedExecutionTimeSec)
      .Field("Body", s.Body)
      .Field("OutputFormatType", s.OutputFormatType)
      .Field("SendIdenticalCounter", s.SendIdenticalCounter)
      .Field("SuppressIdenticalCounter", s.SuppressIdenticalCounter)
      .Field("WaitTime", s.WaitTime)
      .Field("ExecutionContext", s.ExecutionContext);
}

void formatValue(std::string& out, const ScriptPluginInputMessage& m, bool withFieldNames) {
  format::Record(out, withFieldNames)
      .Field("ExecutionID", m.ExecutionID)
      .Field("OriginID", m.OriginID)
      .Field("Script", m.Script);
}

void formatValue(std::string& out, const ScriptPluginReturnMessage& m, bool withFieldNames) {
  format::Record(out, withFieldNames)
      .Field("ExecutionID", m.ExecutionID)
      .Field("OriginID", m.OriginID)
      .Field("Status", m.Status)
      .Field("Stdout", m.Stdout)
      .Field("Stderr", m.Stderr)
      .Field("Result", resultForm{m.Result})
      .Field("TimestampUTC", m.TimestampUTC)
      .Field("ErrorCategory", m.ErrorCategory)
      .Field("ExecutionContext", m.ExecutionContext)
      .Field("ExecutedBy", m.ExecutedBy);
}

}  // namespace quillmere::tasking

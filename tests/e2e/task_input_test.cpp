// The task text through the binary: every early failure gets its error
// answer and runs nothing; the accepted spellings of a task run it.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

// A task whose JSON text has a length that is not a multiple of three, so
// that its base64 form ends in "=" padding.
std::string PaddedTaskText() {
  // The loop below runs at most once: if the dump's size is a multiple of three, one more "x" in
  // the id makes it one byte longer, and the loop ends. For example, a 99-byte dump becomes 100
  // bytes, which is 33 full groups of three plus one byte, so its base64 form ends in "==".
  TaskRequest request;
  request.Body("touch ../ran");
  std::string id = "exec-1";
  while (request.task().dump().size() % 3 == 0) {
    id += "x";
    request.task()["executionID"] = id;
  }
  return request.Text();
}

// Strips every trailing "=" and leaves an empty text empty. The MissingPadding case uses it so
// that the base64 decoder sees otherwise valid text with the padding gone.
std::string WithoutPadding(std::string text) {
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// The body "touch ../ran" makes any script that does run leave a "ran" file in the scratch folder,
// which the tests check is absent. Only the script's `key` is changed from the default task.
std::string TaskWith(const std::string& key, const Json& value) {
  return TaskRequest().Body("touch ../ran").Script(key, value).Build();
}

// Base64-encodes arbitrary JSON text so that it passes the decoding step and any failure comes
// from reading the JSON itself.
std::string TaskJsonText(const std::string& json) {
  return TaskRequest().TaskText(Base64(json)).Build();
}

// The compact dump of the default task, used as the base for the array, doubled, trailing-garbage,
// truncated and exponent cases.
const std::string kTaskJson = [] {
  TaskRequest r;
  r.Body("touch ../ran");
  return r.task().dump();
}();

// `from` must occur in `text`: if find returns npos, std::string::replace throws
// std::out_of_range. The ExponentInteger case relies on kTaskJson holding exactly
// "\"executorVersion\":0" with no space.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Breaks all three validation rules; the first one wins.
std::string EmptyIdAndBody() {
  TaskRequest r;
  r.task()["executionID"] = "";
  // The lower-case "system" is the value that the ContextInLowerCase case shows is rejected, so
  // this request breaks the context rule as well as the id and body rules.
  r.Body("").Script("executionContext", "system");
  return r.Build();
}

struct EarlyFailureCase {
  const char* name;
  std::string request;
  std::optional<std::string> error;  // nullopt: the decoder's own text
  // The entry the handler logs first must begin with this code followed by a space.
  const char* log_code;
};

class EarlyFailureTest : public PluginTest, public ::testing::WithParamInterface<EarlyFailureCase> {};

// Every case must get a 500 answer carrying the error-code header, and must leave no "ran" file,
// no task folder and no "tmp" folder.
TEST_P(EarlyFailureTest, GetsItsErrorAnswerAndRunsNothing) {
  const EarlyFailureCase& c = GetParam();
  const Exchange x = Send(c.request);
  ASSERT_TRUE(x.Answered());
  const HttpResponse& r = x.response();
  EXPECT_EQ(r.status, 500);
  const std::optional<std::string> code = r.Header("Velvane-Plugin-Error-Code");
  ASSERT_TRUE(code.has_value()) << r.head;
  if (c.error) {
    // With a fixed text, the whole answer is compared byte for byte: the head built for that text,
    // then the text as the body.
    EXPECT_EQ(r.head + r.body, ErrorHead(500, *c.error) + *c.error);
  } else {
    // The decoders' own wording is not pinned by the test, so it is read back from the header, and
    // the head and body are checked against it.
    EXPECT_FALSE(code->empty());
    EXPECT_EQ(r.head, ErrorHead(500, *code));
    EXPECT_EQ(r.body, *code) << "the body is the error's text";
  }
  EXPECT_FALSE(scratch_.Exists("ran")) << "the script ran";
  EXPECT_TRUE(TaskFoldersLeft().empty());
  EXPECT_FALSE(scratch_.Exists("tmp")) << "nothing may be created before staging succeeds";

  const ParsedLog log = x.Log();
  const auto handler = FindEntries(log, std::string(c.log_code) + " ");
  ASSERT_FALSE(handler.empty()) << "no " << c.log_code << " entry\n" << x.run.Describe();
  // rfind(prefix, 0) == 0 tests that the message starts with the code rather than only containing
  // it.
  EXPECT_EQ(handler[0].message.rfind(std::string(c.log_code) + " ", 0), 0u) << handler[0].message;
  EXPECT_EQ(handler[0].level, "ERROR ");
  // The same error code must be reported exactly once as an EXECUTION_ERROR entry.
  EXPECT_EQ(FindEntries(log, "EXECUTION_ERROR failed to execute a script, status: 500, error: " + *code)
                .size(),
            1u)
      << x.run.Describe();
}

// Cases are grouped by the step that fails: missing or empty text, base64, JSON reading (wrong
// types, 2147483648 being one past the largest 32-bit signed value, times without "T" or zone),
// validation, and interpreter selection. The name lambda turns each case name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Tasks, EarlyFailureTest,
    ::testing::Values(
        EarlyFailureCase{"NoTaskText", RawRequest("/scripting/command", {{"Host", "localhost"}}),
                         "taskInput is blank", "EmptyTaskInputMsg"},
        EarlyFailureCase{"EmptyTaskHeader", TaskRequest().TaskText("").Build(), "taskInput is blank",
                         "EmptyTaskInputMsg"},
        EarlyFailureCase{"NotBase64", TaskRequest().TaskText("not*base64!").Build(), std::nullopt,
                         "ErrorDecodeTaskMsg"},
        EarlyFailureCase{"MissingPadding", TaskRequest().TaskText(WithoutPadding(PaddedTaskText())).Build(),
                         std::nullopt, "ErrorDecodeTaskMsg"},
        EarlyFailureCase{"NotJson", TaskJsonText("not json"), std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"JsonArray", TaskJsonText("[" + kTaskJson + "]"), std::nullopt,
                         "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"TwoObjects", TaskJsonText(kTaskJson + kTaskJson), std::nullopt,
                         "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"TrailingGarbage", TaskJsonText(kTaskJson + " x"), std::nullopt,
                         "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"TruncatedObject", TaskJsonText(kTaskJson.substr(0, kTaskJson.size() - 1)),
                         std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"QuotedInteger", TaskWith("executorVersion", "5"), std::nullopt,
                         "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"FractionInteger", TaskWith("executorVersion", 1.5), std::nullopt,
                         "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"ExponentInteger",
                         TaskJsonText(ReplaceOnce(kTaskJson, "\"executorVersion\":0",
                                                  "\"executorVersion\":1e2")),
                         std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"IntegerBeyond32Bits", TaskWith("sendIdenticalCounter", 2147483648LL),
                         std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"WaitTimeWithoutT", TaskWith("waitTime", "2026-03-09 08:00:35Z"),
                         std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"WaitTimeWithoutZone", TaskWith("waitTime", "2026-03-09T08:00:35"),
                         std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"BodyAsNumber", TaskWith("body", 5), std::nullopt, "ErrorUnmarsalTaskMsg"},
        EarlyFailureCase{"EmptyIdAndBodyAndBadContext", EmptyIdAndBody(),
                         "executionID is blank", "ErrorvalidateRequest"},
        EarlyFailureCase{"EmptyBody", TaskRequest().Body("").Build(), "script is empty",
                         "ErrorvalidateRequest"},
        EarlyFailureCase{"ContextInLowerCase", TaskWith("executionContext", "system"),
                         "invalid execution context", "ErrorvalidateRequest"},
        EarlyFailureCase{"SpecificUser", TaskWith("executionContext", "Specific User"),
                         "invalid execution context", "ErrorvalidateRequest"},
        EarlyFailureCase{"UnknownInterpreter", TaskWith("executor", "python"),
                         "interpreter not implemented", "ErrorcreateScriptArguments"},
        EarlyFailureCase{"EmptyInterpreter", TaskWith("executor", ""),
                         "interpreter not implemented", "ErrorcreateScriptArguments"}),
    [](const auto& info) { return std::string(info.param.name); });

// Spellings of a task that decode to a runnable task.
struct AcceptedCase {
  const char* name;
  std::string request;
  const char* execution_id;
  // An empty string is expected when originID is missing or null.
  const char* origin_id;
};

// Keys spelled in upper or mixed case are still matched. The context value keeps "System" in its
// expected case, since the lower-case value is rejected above.
std::string CapitalKeys() {
  return TaskJsonText(
      R"({"EXECUTIONID":"exec-1","OriginId":"origin-1","SCRIPT":{"Executor":"bash",)"
      R"("EXECUTORVERSION":0,"BODY":"echo hi\n","executioncontext":"System"}})");
}

// Every optional field is null. The task still runs, and the result shows an empty originID and
// the "System" context.
std::string NullFields() {
  return TaskJsonText(
      R"({"executionID":"exec-1","originID":null,"script":{"executor":"bash","executorVersion":null,)"
      R"("body":"echo hi\n","outputFormatType":null,"sendIdenticalCounter":null,)"
      R"("waitTime":null,"executionContext":null}})");
}

// Only executionID, executor and body are present, and the result still carries the "System"
// context and executedBy.
std::string OnlyRequiredKeys() {
  return TaskJsonText(R"({"executionID":"exec-1","script":{"executor":"bash","body":"echo hi\n"}})");
}

// Whitespace surrounds the object, unknown keys appear at both levels, and the executor is spelled
// "Bash". The task also has -0 as a version, 2147483647 (the largest 32-bit signed value), and the
// zero time with "T" and "Z".
std::string WhiteSpaceAroundAndUnknownKeys() {
  return TaskJsonText(
      " \n\t{\"executionID\":\"exec-1\",\"originID\":\"origin-1\",\"extra\":{\"a\":[1,2]},"
      "\"script\":{\"executor\":\"Bash\",\"body\":\"echo hi\\n\",\"unknown\":true,"
      "\"executorVersion\":-0,\"suppressIdenticalCounter\":2147483647,"
      "\"waitTime\":\"0001-01-01T00:00:00Z\"}}\r\n ");
}

std::string Base64WithLineBreaksInBody() {
  const std::string text = TaskRequest().Text();
  std::string broken;
  // Breaks the base64 text into 76-character lines, each ending in CRLF. For example, 200
  // characters become lines of 76, 76 and 48, so the decoder must skip the line breaks.
  for (size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + "\r\n";
  return RawRequest("/scripting/command", {{"Host", "localhost"}, {"X-Request-Id", "req-1"}}, broken);
}

class AcceptedTaskTest : public PluginTest, public ::testing::WithParamInterface<AcceptedCase> {};

// Each accepted spelling must produce a 200 answer whose result has the expected ids, "Success",
// stdout "hi\n", and "System" as both context and executedBy.
TEST_P(AcceptedTaskTest, Runs) {
  const AcceptedCase& c = GetParam();
  const Exchange x = Send(c.request);
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().status, 200) << x.run.Describe();
  const Json result = x.Result();
  EXPECT_EQ(result.value("executionID", "?"), c.execution_id);
  EXPECT_EQ(result.value("originID", "?"), c.origin_id);
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stdout", "?"), "hi\n");
  EXPECT_EQ(result.value("executionContext", "?"), "System");
  EXPECT_EQ(result.value("executedBy", "?"), "System");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, AcceptedTaskTest,
    ::testing::Values(AcceptedCase{"KeysInOtherCase", CapitalKeys(), "exec-1", "origin-1"},
                      AcceptedCase{"NullFields", NullFields(), "exec-1", ""},
                      AcceptedCase{"OnlyRequiredKeys", OnlyRequiredKeys(), "exec-1", ""},
                      AcceptedCase{"WhiteSpaceAroundAndUnknownKeys", WhiteSpaceAroundAndUnknownKeys(),
                                   "exec-1", "origin-1"},
                      AcceptedCase{"Base64WithLineBreaks", Base64WithLineBreaksInBody(), "exec-1",
                                   "origin-1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmere::e2e

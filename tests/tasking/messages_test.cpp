/*
 * Checks the fixed texts for execution contexts, statuses and error categories, and how task and
 * result messages print with format::Sprintf. %v gives the field values in declaration order
 * inside braces, %+v adds the field names, and nested records print inside their own braces.
 */
#include "tasking/messages.h"

#include <string>

#include <gtest/gtest.h>

#include "common/format/format.h"

namespace quillmere::tasking {
namespace {

TEST(MessagesTest, ValueSets) {
  EXPECT_STREQ(kContextSystem, "System");
  EXPECT_STREQ(kContextCurrentLoggedInUser, "Current Logged In User");
  EXPECT_STREQ(kContextSpecificUser, "Specific User");
  EXPECT_STREQ(kStatusSuccess, "Success");
  EXPECT_STREQ(kStatusFailed, "Failed");
  EXPECT_STREQ(kCategoryExecutionCompleted, "Execution_Completed");
  EXPECT_STREQ(kCategoryExecutionError, "Execution_Error");
  EXPECT_STREQ(kCategoryOutOfSchedule, "Out_Of_Schedule");
  EXPECT_STREQ(kCategoryEndpointExecutionTimeout, "Endpoint_Execution_Timeout");
}

TEST(MessagesTest, TaskPrintsAsRecord) {
  ScriptPluginInputMessage t;
  t.ExecutionID = "e1";
  t.OriginID = "o1";
  t.Script.Executor = "bash";
  t.Script.ExecutorVersion = 5;
  t.Script.Body = "echo hi";
  t.Script.WaitTime = timeutil::Time{1773043235, 0};
  t.Script.ExecutionContext = "System";
  // Empty strings leave nothing between their spaces, as between "echo hi" and the first 0, and
  // WaitTime prints with its UTC offset and zone name.
  EXPECT_EQ(format::Sprintf("%v", t), "{e1 o1 {bash 5 0 echo hi  0 0 2026-03-09 08:00:35 +0000 UTC System}}");
  EXPECT_EQ(format::Sprintf("%+v", t),
            "{ExecutionID:e1 OriginID:o1 Script:{Executor:bash ExecutorVersion:5 ExpectedExecutionTimeSec:0 "
            "Body:echo hi OutputFormatType: SendIdenticalCounter:0 SuppressIdenticalCounter:0 "
            "WaitTime:2026-03-09 08:00:35 +0000 UTC ExecutionContext:System}}");
  EXPECT_EQ(format::Sprintf("%v", t.Script), "{bash 5 0 echo hi  0 0 2026-03-09 08:00:35 +0000 UTC System}");
}

TEST(MessagesTest, ResultPrintsAsRecord) {
  ScriptPluginReturnMessage r;
  r.ExecutionID = "e1";
  r.Status = "Failed";
  r.Stderr = "boom";
  r.ErrorCategory = "Execution_Completed";
  // An absent Result prints as <nil> and the default time prints in full; the two empty trailing
  // strings end the text with two spaces.
  EXPECT_EQ(format::Sprintf("%v", r), "{e1  Failed  boom <nil> 0001-01-01 00:00:00 +0000 UTC Execution_Completed  }");
  r.Result = ResultValue{std::string("")};
  r.TimestampUTC = timeutil::Time{1773043235, 500000000};
  // A Result holding an empty text prints as nothing, and a 500000000 ns fraction prints as .5.
  EXPECT_EQ(format::Sprintf("%+v", r),
            "{ExecutionID:e1 OriginID: Status:Failed Stdout: Stderr:boom Result: "
            "TimestampUTC:2026-03-09 08:00:35.5 +0000 UTC ErrorCategory:Execution_Completed ExecutionContext: "
            "ExecutedBy:}");
  r.Result = ResultValue{std::vector<JSON>{{{"b", "2"}, {"a", "1"}}, {}}};
  // Objects in the Result print as maps with their keys in sorted order, so the given b, a becomes
  // a:1 b:2.
  EXPECT_EQ(format::Sprintf("%v", r),
            "{e1  Failed  boom [map[a:1 b:2] map[]] 2026-03-09 08:00:35.5 +0000 UTC Execution_Completed  }");
}

}  // namespace
}  // namespace quillmere::tasking

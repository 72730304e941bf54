/*
 * Tests GetData, which reads the contextData stored under kCorrelationIDKey in a Context. It
 * yields an empty record when the context is null or empty, holds another type under that key, or
 * holds the record only under a different key. Also checks that SetValue overwrites an earlier
 * value for the same key.
 */
#include "common/contextutil/contextData.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::contextutil {
namespace {

TEST(GetData, Cases) {
  contextData d;
  d.TransactionID = "T1";
  d.ClientID = "c";

  Context carrying;
  carrying.SetValue(kCorrelationIDKey, d);
  Context otherType;
  otherType.SetValue(kCorrelationIDKey, std::string("T1"));
  Context otherKey;
  // A key of the same type but another value is a different key.
  otherKey.SetValue(correlationIDType{1}, d);
  const Context empty;

  struct Row {
    const char* name;
    const Context* ctx;
    contextData want;
  };
  const Row rows[] = {
      {"no context", nullptr, {}},
      {"record under key 0", &carrying, d},
      {"a value of another type counts as absent", &otherType, {}},
      {"a record under another key is not looked at", &otherKey, {}},
      {"nothing stored", &empty, {}},
  };
  for (const Row& r : rows) EXPECT_EQ(GetData(r.ctx), r.want) << r.name;
}

TEST(Context, SetValueReplaces) {
  Context ctx;
  // A fresh context returns nullptr for a key that was never set.
  EXPECT_EQ(ctx.Value(kCorrelationIDKey), nullptr);
  contextData first;
  first.TransactionID = "first";
  contextData second;
  second.TransactionID = "second";
  ctx.SetValue(kCorrelationIDKey, first);
  ctx.SetValue(kCorrelationIDKey, second);
  EXPECT_EQ(GetData(&ctx).TransactionID, "second");
  ASSERT_NE(ctx.Value(kCorrelationIDKey), nullptr);
}

}  // namespace
}  // namespace quillmere::contextutil

/*
 * Checks Headers as a map from exact names to value lists: lookup of absent names, replacing,
 * appending, empty lists, iteration order and deletion.
 */
#include "common/plugin/protocol/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::protocol {
namespace {

TEST(Headers, Operations) {
  Headers h;
  // An absent name gives an empty string from GetKeyValue and nullptr from GetKeyValues.
  EXPECT_EQ(h.GetKeyValue("X-Request-Id"), "");
  EXPECT_EQ(h.GetKeyValues("X-Request-Id"), nullptr);

  // GetKeyValue returns only the first of several values.
  h.SetKeyValues("X-Request-Id", {"first", "second"});
  EXPECT_EQ(h.GetKeyValue("X-Request-Id"), "first");
  ASSERT_NE(h.GetKeyValues("X-Request-Id"), nullptr);
  EXPECT_EQ(*h.GetKeyValues("X-Request-Id"), (std::vector<std::string>{"first", "second"}));

  // Names are exact: another spelling is another name.
  EXPECT_EQ(h.GetKeyValues("x-request-id"), nullptr);
  EXPECT_EQ(h.GetKeyValue("X-REQUEST-ID"), "");

  // SetKeyValue replaces the whole list, not just its first value.
  h.SetKeyValue("X-Request-Id", "only");
  EXPECT_EQ(*h.GetKeyValues("X-Request-Id"), (std::vector<std::string>{"only"}));

  // A name set to an empty list still exists: GetKeyValues is non-null although GetKeyValue
  // returns empty.
  h.SetKeyValues("Empty", {});
  EXPECT_EQ(h.GetKeyValue("Empty"), "");
  ASSERT_NE(h.GetKeyValues("Empty"), nullptr);
  EXPECT_TRUE(h.GetKeyValues("Empty")->empty());

  h.AddKeyValue("Accept", "a");
  h.AddKeyValue("Accept", "b");
  EXPECT_EQ(*h.GetKeyValues("Accept"), (std::vector<std::string>{"a", "b"}));

  // Iteration follows name order, not insertion order, which had X-Request-Id first.
  std::vector<std::string> order;
  for (const auto& [name, values] : h) order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"Accept", "Empty", "X-Request-Id"}));

  // Delete removes the name entirely, leaving two of the three.
  h.Delete("Accept");
  EXPECT_EQ(h.GetKeyValues("Accept"), nullptr);
  EXPECT_EQ(h.size(), 2u);
}

}  // namespace
}  // namespace quillmere::protocol

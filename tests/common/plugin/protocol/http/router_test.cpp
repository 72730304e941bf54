/*
 * Checks router: Add stores a path template and returns its index. Match returns the first
 * template, in registration order, that matches the path, together with its captured variables.
 */
#include "common/plugin/protocol/http/router.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quillmere::protocol::http {
namespace {

// Matching is exact and case-sensitive, with no cleanup of doubled or trailing slashes or dot
// segments. A template not starting with / matches nothing, the empty template matches only the
// empty path, and templates with unbalanced or empty braces never match. A variable takes one
// non-empty segment.
TEST(Router, SingleTemplateTable) {
  struct row {
    const char* tmpl;
    const char* path;
    bool want;
  };
  const row rows[] = {
      {"/scripting/command", "/scripting/command", true},
      {"/scripting/command", "/scripting/command/", false},
      {"/scripting/command", "/Scripting/command", false},
      {"/scripting/command", "//scripting/command", false},
      {"/scripting/command", "/scripting/./command", false},
      {"/scripting/command", "/scripting", false},
      {"/scripting/command", "", false},
      {"", "", true},
      {"", "/", false},
      {"/", "/", true},
      {"/", "", false},
      {"scripting/command", "scripting/command", false},
      {"/a/{id", "/a/{id", false},
      {"/a/id}", "/a/id}", false},
      {"/a/{}", "/a/{}", false},
      {"/a/{id}", "/a/", false},
      {"/a/{id}", "/a/1/2", false},
      {"/a/{id}", "/a/1", true},
  };
  for (const row& r : rows) {
    router rt;
    rt.Add(r.tmpl);
    EXPECT_EQ(rt.Match(r.path).has_value(), r.want) << "template '" << r.tmpl << "' path '" << r.path << "'";
  }
}

// An earlier template wins even over a more literal later one, so /items/special binds id.
TEST(Router, FirstMatchInRegistrationOrder) {
  router rt;
  EXPECT_EQ(rt.Add("/other"), 0u);
  EXPECT_EQ(rt.Add("/items/{id}"), 1u);
  EXPECT_EQ(rt.Add("/items/special"), 2u);
  auto m = rt.Match("/items/special");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->index, 1u);
  EXPECT_EQ(m->params, (std::map<std::string, std::string>{{"id", "special"}}));
  m = rt.Match("/other");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->index, 0u);
  EXPECT_TRUE(m->params.empty());
  EXPECT_FALSE(rt.Match("/items").has_value());
}

// Literal text after a variable in the same segment anchors at the segment's end, so name takes
// a.b. An empty capture fails, and no capture spans a slash.
TEST(Router, VariablesCaptureWithinASegment) {
  router rt;
  rt.Add("/users/{user}/files/{name}.json");
  auto m = rt.Match("/users/ann/files/a.b.json");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->params, (std::map<std::string, std::string>{{"user", "ann"}, {"name", "a.b"}}));
  EXPECT_FALSE(rt.Match("/users/ann/files/.json").has_value());
  EXPECT_FALSE(rt.Match("/users/a/b/files/x.json").has_value());
}

}  // namespace
}  // namespace quillmere::protocol::http

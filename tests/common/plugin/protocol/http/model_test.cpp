/*
 * Checks the HTTP model helpers: canonicalizing header names, splitting a request target into the
 * URL kept on the request and the decoded path used for matching, and building a Request from a
 * parsed message.
 */
#include "common/plugin/protocol/http/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmere::protocol::http {
namespace {

// The first character and each one after a hyphen become upper case and the rest lower case. An
// underscore starts no new word, as in X_y-Z.
TEST(CanonicalHeaderKey, Table) {
  struct row {
    const char* in;
    const char* want;
  };
  const row rows[] = {
      {"x-request-id", "X-Request-Id"},
      {"X-REQUEST-ID", "X-Request-Id"},
      {"velvane-plugin-task-input", "Velvane-Plugin-Task-Input"},
      {"content-type", "Content-Type"},
      {"host", "Host"},
      {"x--a", "X--A"},
      {"-lead", "-Lead"},
      {"a1-b2", "A1-B2"},
      {"x_y-z", "X_y-Z"},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(canonicalHeaderKey(r.in), r.want) << r.in;
}

// url drops only the scheme and authority of an absolute target. decodedPath also drops the query
// and percent-decodes the path. '+' stays literal, and escapes in the query are not checked, so
// %zz there passes.
TEST(ParseRequestTarget, Table) {
  struct row {
    const char* target;
    const char* wantURL;
    const char* wantDecoded;
  };
  const row rows[] = {
      {"/scripting/command", "/scripting/command", "/scripting/command"},
      {"/scripting/command?a=1&b=2", "/scripting/command?a=1&b=2", "/scripting/command"},
      {"/scripting/command?", "/scripting/command?", "/scripting/command"},
      {"/a%2Fb%20c?q=%zz", "/a%2Fb%20c?q=%zz", "/a/b c"},
      {"/a+b", "/a+b", "/a+b"},
      {"http://localhost:8080/scripting/command?x=1", "/scripting/command?x=1", "/scripting/command"},
      {"http://localhost", "", ""},
      {"http://localhost?x", "?x", ""},
      {"*", "*", "*"},
  };
  for (const row& r : rows) {
    auto [t, err] = parseRequestTarget(r.target);
    ASSERT_EQ(err, nullptr) << r.target;
    EXPECT_EQ(t.url, r.wantURL) << r.target;
    EXPECT_EQ(t.decodedPath, r.wantDecoded) << r.target;
  }
}

// The error quotes the escape only as far as it goes: %zz, %2 or a lone %.
TEST(ParseRequestTarget, MalformedEscapes) {
  struct row {
    const char* target;
    const char* want;
  };
  const row rows[] = {
      {"/a%zz", "invalid URL escape \"%zz\""},
      {"/a%2", "invalid URL escape \"%2\""},
      {"/a%", "invalid URL escape \"%\""},
  };
  for (const row& r : rows) {
    auto [t, err] = parseRequestTarget(r.target);
    ASSERT_NE(err, nullptr) << r.target;
    EXPECT_EQ(err->Error(), r.want) << r.target;
  }
}

// Four fields under three spellings collapse into X-Request-Id holding a, b and c in arrival
// order, leaving two names in all. The routing fields and TransactionID stay unset.
TEST(NewRequestFrom, CanonicalNamesCollectValuesInOrder) {
  parsedRequest parsed;
  parsed.target = "/x?y";
  parsed.fields = {{"x-request-id", "a"}, {"Host", "h"}, {"X-REQUEST-ID", "b"}, {"X-Request-Id", "c"}};
  parsed.body = "body";
  // Path comes from the url part of the target, query included.
  Request req = newRequestFrom(requestTarget{"/x?y", "/x"}, std::move(parsed));
  EXPECT_EQ(req.Path, "/x?y");
  ASSERT_TRUE(req.Body.has_value());
  EXPECT_EQ(*req.Body, "body");
  ASSERT_NE(req.Headers.GetKeyValues("X-Request-Id"), nullptr);
  EXPECT_EQ(*req.Headers.GetKeyValues("X-Request-Id"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(req.Headers.GetKeyValue("Host"), "h");
  EXPECT_EQ(req.Headers.size(), 2u);
  EXPECT_TRUE(req.Params.empty());
  EXPECT_EQ(req.Route, nullptr);
  EXPECT_FALSE(req.PathParams.has_value());
  EXPECT_EQ(req.TransactionID, "");
}

}  // namespace
}  // namespace quillmere::protocol::http

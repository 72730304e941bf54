/*
 * Checks the message constructors' defaults and how a response's SetError rewrites status, body
 * and headers. codedError gives an error whose plus-verb formatted text differs from its Error()
 * text. The table uses it to show that the body takes the detailed form while the error-code
 * header keeps Error().
 */
#include "common/plugin/protocol/model.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::protocol {
namespace {

// An error whose detailed form differs from its text, as error values with codes do.
class codedError final : public ErrorValue {
 public:
  std::string Error() const override { return "ErrCode"; }
  // Writes only for the 'v' verb: with plus set it appends the multi-line detailed form the body
  // is expected to carry, otherwise the short line.
  void Format(std::string& out, char verb, bool plus) const override {
    if (verb != 'v') return;
    out += plus ? "ErrCode\n\t\tframe\n\tfile.cpp:7\ninner\n" : "ErrCode\n";
  }
};

TEST(Messages, NewRequestAndNewResponse) {
  Request req = NewRequest();
  EXPECT_EQ(req.Path, "");
  EXPECT_TRUE(req.Headers.empty());
  EXPECT_FALSE(req.Body.has_value());
  EXPECT_TRUE(req.Params.empty());
  EXPECT_EQ(req.Route, nullptr);
  EXPECT_FALSE(req.PathParams.has_value());
  EXPECT_EQ(req.TransactionID, "");

  Response resp = NewResponse();
  EXPECT_EQ(resp.Status, 200);
  EXPECT_TRUE(resp.Headers.empty());
  EXPECT_FALSE(resp.Body.has_value());
  EXPECT_EQ(resp.TransactionID, "");
}

TEST(SetError, Table) {
  struct row {
    const char* name;
    error err;
    std::optional<std::string> body;
    std::string wantBody;
  };
  // The body SetError leaves is the error text alone when there was no body. Otherwise it is the
  // text, a newline, the Base64 marker line and the encoded old body. An empty old body still gets
  // the marker with nothing after it, and the binary row holds a NUL byte inside the body.
  const std::vector<row> rows = {
      {"plain error, no body", NewError("ErrInvalidPluginPath"), std::nullopt, "ErrInvalidPluginPath"},
      {"plain error, body abc", NewError("boom"), "abc", "boom\nContent (Base64 Encoded):\nYWJj"},
      {"plain error, empty body", NewError("boom"), "", "boom\nContent (Base64 Encoded):\n"},
      {"binary body", NewError("boom"), std::string("\xff\x00\x01\x02", 4), "boom\nContent (Base64 Encoded):\n/wABAg=="},
      {"coded error uses the detailed form", std::make_shared<codedError>(), std::nullopt,
       "ErrCode\n\t\tframe\n\tfile.cpp:7\ninner\n"},
      {"coded error with body", std::make_shared<codedError>(), "{\"a\":1}",
       "ErrCode\n\t\tframe\n\tfile.cpp:7\ninner\n\nContent (Base64 Encoded):\neyJhIjoxfQ=="},
  };
  for (const row& r : rows) {
    Response resp = NewResponse();
    resp.Body = r.body;
    resp.TransactionID = "tx";
    resp.Headers.SetKeyValue("Velvane-Plugin-Broker-Path", "/data");
    resp.Headers.SetKeyValues("Content-Type", {"text/json", "other"});
    resp.SetError(500, r.err);
    EXPECT_EQ(resp.Status, 500) << r.name;
    ASSERT_TRUE(resp.Body.has_value()) << r.name;
    EXPECT_EQ(*resp.Body, r.wantBody) << r.name;
    EXPECT_EQ(*resp.Headers.GetKeyValues("Velvane-Plugin-Error-Code"), std::vector<std::string>{r.err->Error()}) << r.name;
    EXPECT_EQ(*resp.Headers.GetKeyValues("Content-Type"), std::vector<std::string>{"text/plain"}) << r.name;
    EXPECT_EQ(resp.Headers.GetKeyValue("Velvane-Plugin-Broker-Path"), "/data") << r.name;
    // Three headers remain: the broker path kept, Content-Type replaced by a single text/plain,
    // and the added error code.
    EXPECT_EQ(resp.Headers.size(), 3u) << r.name;
    EXPECT_EQ(resp.TransactionID, "tx") << r.name;
  }
}

}  // namespace
}  // namespace quillmere::protocol

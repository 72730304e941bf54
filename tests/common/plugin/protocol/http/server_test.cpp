/*
 * Checks the HTTP server over the in-memory streams from fakes.h. ReceiveRequest reads one message
 * from the reader and parses its head and body. When routes are registered, it also matches the
 * decoded path to set Route and PathParams. Bytes read past one message stay buffered for the next
 * call. SendResponse writes through the writer, and SetReqRespStream swaps both streams on an
 * existing server.
 */
#include "common/plugin/protocol/http/server.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/plugin/protocol/http/fakes.h"

namespace quillmere::protocol::http {
namespace {

using testing::memReader;
using testing::memWriter;

// Each call builds a fresh reader and server. chunk caps the bytes one Read returns, which moves
// where the message splits across reads.
std::pair<std::unique_ptr<Request>, error> receive(const std::string& wire, std::size_t chunk) {
  memReader in(wire, chunk);
  auto server = GetServer(&in, nullptr);
  return server->ReceiveRequest();
}

TEST(ReceiveRequest, ParsesMessages) {
  struct row {
    const char* name;
    std::string wire;
    std::string wantPath;
    std::map<std::string, std::vector<std::string>> wantHeaders;
    std::string wantBody;
  };
  // Header values lose their surrounding spaces. The body is read only through Content-Length or
  // chunked encoding, chunk extensions are ignored, and bytes after the body are not part of it.
  const std::vector<row> rows = {
      {"lower-case name is canonical",
       "POST /scripting/command HTTP/1.1\r\nHost: localhost\r\nx-request-id: tx-1\r\n\r\n",
       "/scripting/command",
       {{"Host", {"localhost"}}, {"X-Request-Id", {"tx-1"}}},
       ""},
      {"repeated header keeps both values in order",
       "GET /a HTTP/1.1\r\nX-Multi: one\r\nx-multi:   two  \r\n\r\n",
       "/a",
       {{"X-Multi", {"one", "two"}}},
       ""},
      {"query kept in the path",
       "GET /scripting/command?a=1&b=%20 HTTP/1.1\r\n\r\n",
       "/scripting/command?a=1&b=%20",
       {},
       ""},
      {"absolute URL target",
       "GET http://localhost:9000/scripting/command?x HTTP/1.1\r\nHost: localhost\r\n\r\n",
       "/scripting/command?x",
       {{"Host", {"localhost"}}},
       ""},
      {"no Content-Length: empty body although bytes follow",
       "POST /a HTTP/1.1\r\n\r\nthese bytes are not the body",
       "/a",
       {},
       ""},
      {"Content-Length body",
       "POST /a HTTP/1.0\r\nContent-Length: 5\r\n\r\nhelloEXTRA",
       "/a",
       {{"Content-Length", {"5"}}},
       "hello"},
      {"chunked body",
       "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;ext=1\r\nde\r\n0\r\n\r\n",
       "/a",
       {{"Transfer-Encoding", {"chunked"}}},
       "abcde"},
      {"binary body",
       std::string("PUT /a HTTP/1.1\r\nContent-Length: 3\r\n\r\n") + std::string("\x00\xff\n", 3),
       "/a",
       {{"Content-Length", {"3"}}},
       std::string("\x00\xff\n", 3)},
  };
  // Chunks of 1 and 7 bytes split the request line, the names and the body at many points, while
  // 4096 covers each of these short messages in one chunk.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    for (const row& r : rows) {
      auto [req, err] = receive(r.wire, chunk);
      ASSERT_EQ(err, nullptr) << r.name << " chunk " << chunk << ": " << ErrorText(err);
      ASSERT_NE(req, nullptr) << r.name;
      EXPECT_EQ(req->Path, r.wantPath) << r.name << " chunk " << chunk;
      // Headers iterates as pairs of name and value list, so it fills the map directly.
      std::map<std::string, std::vector<std::string>> got(req->Headers.begin(), req->Headers.end());
      EXPECT_EQ(got, r.wantHeaders) << r.name << " chunk " << chunk;
      ASSERT_TRUE(req->Body.has_value()) << r.name;
      EXPECT_EQ(*req->Body, r.wantBody) << r.name << " chunk " << chunk;
      // With no routes registered, the routing fields and TransactionID keep their empty defaults.
      EXPECT_EQ(req->Route, nullptr) << r.name;
      EXPECT_FALSE(req->PathParams.has_value()) << r.name;
      EXPECT_TRUE(req->Params.empty()) << r.name;
      EXPECT_EQ(req->TransactionID, "") << r.name;
    }
  }
}

// A stream that ends before any byte gives end of stream, while one that ends inside the head or
// body gives partial message. A second Host header counts whatever its case, and a Content-Length
// with a letter or a minus sign is rejected.
TEST(ReceiveRequest, Failures) {
  struct row {
    const char* name;
    std::string wire;
    std::string wantError;
  };
  const std::vector<row> rows = {
      {"empty stream", "", "end of stream"},
      {"stream ends inside the request line", "GET /a HT", "partial message"},
      {"stream ends inside the header block", "GET /a HTTP/1.1\r\nHost: x\r\n", "partial message"},
      {"body shorter than Content-Length", "POST /a HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "partial message"},
      {"chunked body cut short", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", "partial message"},
      {"second Host header", "GET /a HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", "more than one Host header"},
      {"invalid Content-Length", "POST /a HTTP/1.1\r\nContent-Length: 12a\r\n\r\nabc", "bad Content-Length"},
      {"negative Content-Length", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "bad Content-Length"},
      {"malformed method", "GET/a HTTP/1.1\r\n\r\n", "bad method"},
      {"malformed version", "GET /a HTTP/x.1\r\n\r\n", "bad version"},
      {"malformed header line", "GET /a HTTP/1.1\r\nNo colon here\r\n\r\n", "bad field"},
      {"malformed escape in the path", "GET /a%zz HTTP/1.1\r\n\r\n", "invalid URL escape \"%zz\""},
  };
  for (const row& r : rows) {
    auto [req, err] = receive(r.wire, 4096);
    // A failure never yields a partial request.
    EXPECT_EQ(req, nullptr) << r.name;
    ASSERT_NE(err, nullptr) << r.name;
    EXPECT_EQ(err->Error(), r.wantError) << r.name;
  }
}

// Once the data runs out mid-message, the reader's own error comes back as the same object.
TEST(ReceiveRequest, ReadErrorIsReturned) {
  error broken = NewError("read: Input/output error");
  memReader in("GET /a HTTP/1.1\r\n", 4096, broken);
  auto server = GetServer(&in, nullptr);
  auto [req, err] = server->ReceiveRequest();
  EXPECT_EQ(req, nullptr);
  EXPECT_EQ(err, broken);
}

// A single header value far larger than the read buffer must come through whole, and the field
// after it must still be parsed.
TEST(ReceiveRequest, TenMegabyteHeaderValue) {
  std::string value(10 * 1024 * 1024, 'Q');
  value.front() = 'e';
  value.back() = 'z';
  memReader in("POST /scripting/command HTTP/1.1\r\nVelvane-Plugin-Task-Input: " + value + "\r\nX-Request-Id: t\r\n\r\n");
  auto server = GetServer(&in, nullptr);
  auto [req, err] = server->ReceiveRequest();
  ASSERT_EQ(err, nullptr) << ErrorText(err);
  // Comparing as a bool keeps a failure from printing ten megabytes.
  EXPECT_EQ(req->Headers.GetKeyValue("Velvane-Plugin-Task-Input") == value, true);
  EXPECT_EQ(req->Headers.GetKeyValue("X-Request-Id"), "t");
  // The stream is read through a buffer of 4096 bytes.
  EXPECT_EQ(in.largestAsk, 4096u);
}

// The first Read takes the whole input, so the second request is served from bytes already
// buffered. After it the stream is empty, and the next call reports end of stream.
TEST(ReceiveRequest, BytesReadAheadServeTheNextRequest) {
  memReader in("POST /one HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcGET /two HTTP/1.1\r\n\r\n");
  auto server = GetServer(&in, nullptr);
  auto first = server->ReceiveRequest();
  ASSERT_EQ(first.second, nullptr);
  EXPECT_EQ(first.first->Path, "/one");
  EXPECT_EQ(*first.first->Body, "abc");
  auto second = server->ReceiveRequest();
  ASSERT_EQ(second.second, nullptr) << ErrorText(second.second);
  EXPECT_EQ(second.first->Path, "/two");
  EXPECT_EQ(*second.first->Body, "");
  auto third = server->ReceiveRequest();
  ASSERT_NE(third.second, nullptr);
  EXPECT_EQ(third.second->Error(), "end of stream");
}

// Routes are added in two calls and tried in the order given. Matching uses the decoded path
// without the query, so comm%61nd reaches command, while %2F decodes to a slash and fails the
// one-segment id. The relative template never matches, and an absolute target with no path matches
// the empty template.
TEST(ReceiveRequest, Routing) {
  Route command{"/scripting/command", nullptr};
  Route item{"/items/{id}", nullptr};
  Route empty{"", nullptr};
  Route relative{"scripting/command", nullptr};
  struct row {
    const char* target;
    const Route* want;
    std::map<std::string, std::string> wantParams;
  };
  const row rows[] = {
      {"/scripting/command", &command, {}},
      {"/scripting/command?x=1&y", &command, {}},
      {"/scripting/comm%61nd", &command, {}},
      {"/scripting/command/", nullptr, {}},
      {"/Scripting/command", nullptr, {}},
      {"//scripting/command", nullptr, {}},
      {"/items/42", &item, {{"id", "42"}}},
      {"/items/a%2Fb", nullptr, {}},
      {"http://host", &empty, {}},
      {"/", nullptr, {}},
  };
  for (const row& r : rows) {
    memReader in(std::string("GET ") + r.target + " HTTP/1.1\r\n\r\n");
    // The concrete serverHTTP is built directly so that RegisterRoutes can be called. The writer
    // is not used here.
    serverHTTP server(&in, nullptr);
    server.RegisterRoutes({&relative, &command});
    server.RegisterRoutes({&item, &empty});
    auto [req, err] = server.ReceiveRequest();
    ASSERT_EQ(err, nullptr) << r.target;
    EXPECT_EQ(req->Route, r.want) << r.target;
    // PathParams is set, possibly to an empty map, only when a route matched.
    if (r.want == nullptr) {
      EXPECT_FALSE(req->PathParams.has_value()) << r.target;
    } else {
      ASSERT_TRUE(req->PathParams.has_value()) << r.target;
      EXPECT_EQ(*req->PathParams, r.wantParams) << r.target;
    }
  }
}

// Identical templates resolve to the one registered first, even across separate RegisterRoutes
// calls.
TEST(ReceiveRequest, FirstRegisteredRouteWins) {
  Route a{"/same", nullptr};
  Route b{"/same", nullptr};
  memReader in("GET /same HTTP/1.1\r\n\r\n");
  serverHTTP server(&in, nullptr);
  server.RegisterRoutes({&a});
  server.RegisterRoutes({&b});
  auto [req, err] = server.ReceiveRequest();
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(req->Route, &a);
}

// A server from the factory with no reader can still send, and the response carries its
// TransactionID as X-Request-Id.
TEST(Server, SendResponseAndStreamReplacement) {
  memWriter first;
  ServerHTTPFactory factory;
  auto server = factory.GetServer(nullptr, &first);
  Response resp = NewResponse();
  resp.TransactionID = "t";
  ASSERT_EQ(server->SendResponse(resp), nullptr);
  EXPECT_EQ(first.text, "HTTP/1.1 200 OK\r\nConnection: close\r\nX-Request-Id: t\r\n\r\n");

  // With no reader set, ReceiveRequest fails and returns no request.
  auto [none, err] = server->ReceiveRequest();
  EXPECT_EQ(none, nullptr);
  EXPECT_NE(err, nullptr);

  memReader in("GET /x HTTP/1.1\r\n\r\n");
  memWriter second;
  // SetReqRespStream replaces both streams, and the first writer sees no further calls, so its
  // count stays at 1.
  server->SetReqRespStream(&in, &second);
  auto [req, reqErr] = server->ReceiveRequest();
  ASSERT_EQ(reqErr, nullptr);
  EXPECT_EQ(req->Path, "/x");
  ASSERT_EQ(server->SendResponse(resp), nullptr);
  EXPECT_EQ(second.text, first.text);
  EXPECT_EQ(first.calls, 1);

  // A writer error passes back unchanged through SendResponse.
  error broken = NewError("write: Broken pipe");
  memWriter failing(broken);
  server->SetReqRespStream(&in, &failing);
  EXPECT_EQ(server->SendResponse(resp), broken);
}

}  // namespace
}  // namespace quillmere::protocol::http

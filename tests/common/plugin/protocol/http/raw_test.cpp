/*
 * Checks responseSerializeRaw, which writes a Response to a Writer as an HTTP/1.1 message in one
 * WriteAll call. The message is the status line, Connection: close, the header lines sorted by
 * name, a blank line and the body. Header values are cleaned while writing, and the Response
 * itself is left unchanged.
 */
#include "common/plugin/protocol/http/raw.h"

#include <gtest/gtest.h>

#include <string>

#include "common/plugin/protocol/http/fakes.h"

namespace quillmere::protocol::http {
namespace {

using testing::memWriter;

// X-Request-Id is written from TransactionID, and no Content-Length line is added for the body.
TEST(ResponseSerializeRaw, SuccessResult) {
  Response resp = NewResponse();
  resp.Headers.SetKeyValue("X-Request-Id", "tx-1");
  resp.Headers.SetKeyValue("Velvane-Plugin-Persist-Data", "true");
  resp.Headers.SetKeyValue("Content-Type", "text/json");
  resp.Headers.SetKeyValue("Velvane-Plugin-Broker-Path", "/data");
  resp.TransactionID = "tx-1";
  resp.Body = "{\"Status\":\"Success\"}";
  memWriter out;
  ASSERT_EQ(responseSerializeRaw(out, resp), nullptr);
  EXPECT_EQ(out.text,
            "HTTP/1.1 200 OK\r\n"
            "Connection: close\r\n"
            "Content-Type: text/json\r\n"
            "Velvane-Plugin-Broker-Path: /data\r\n"
            "Velvane-Plugin-Persist-Data: true\r\n"
            "X-Request-Id: tx-1\r\n"
            "\r\n"
            "{\"Status\":\"Success\"}");
  // One gathered write; the body goes out from the response itself, not from a copy.
  EXPECT_EQ(out.calls, 1);
  ASSERT_EQ(out.partAddresses.size(), 2u);
  // The body is part 1, so part 0 holds everything before it: the status line, the headers and the
  // blank line.
  EXPECT_EQ(out.partAddresses[1], resp.Body->data());
}

// SetError sets status 500, a text/plain body holding the error text and a
// Velvane-Plugin-Error-Code header. An empty TransactionID still yields an X-Request-Id line with
// an empty value.
TEST(ResponseSerializeRaw, ErrorResponse) {
  Response resp = NewResponse();
  resp.SetError(500, NewError("ErrRequestNotReceive"));
  resp.Headers.SetKeyValue("Velvane-Plugin-Broker-Path", "/errors");
  memWriter out;
  ASSERT_EQ(responseSerializeRaw(out, resp), nullptr);
  EXPECT_EQ(out.text,
            "HTTP/1.1 500 Internal Server Error\r\n"
            "Connection: close\r\n"
            "Content-Type: text/plain\r\n"
            "Velvane-Plugin-Broker-Path: /errors\r\n"
            "Velvane-Plugin-Error-Code: ErrRequestNotReceive\r\n"
            "X-Request-Id: \r\n"
            "\r\n"
            "ErrRequestNotReceive");
}

// Values are trimmed, and each CR or LF becomes a space, so a '\r\n' in the middle turns into two
// spaces. Names holding a space or colon, empty names, and Content-Length, Transfer-Encoding and
// Trailer in any case are dropped. An empty list writes nothing, while an empty value writes an
// empty line. Each value of a list gets its own line, and sorting is by byte, so lower-case
// b-second comes last. The stale X-Request-Id values give way to the empty TransactionID.
TEST(ResponseSerializeRaw, HeaderMapCleanUp) {
  Response resp = NewResponse();
  resp.Status = 404;
  resp.Headers.SetKeyValues("b-second", {"two", "values"});
  resp.Headers.SetKeyValue("A-First", "  \t line\nfeed\r\nand return \r\n");
  resp.Headers.SetKeyValue("Bad Name", "dropped");
  resp.Headers.SetKeyValue("Bad:Name", "dropped");
  resp.Headers.SetKeyValue("", "dropped");
  resp.Headers.SetKeyValue("Content-Length", "99");
  resp.Headers.SetKeyValue("content-length", "99");
  resp.Headers.SetKeyValue("Transfer-Encoding", "chunked");
  resp.Headers.SetKeyValue("Trailer", "X");
  resp.Headers.SetKeyValues("Empty-List", {});
  resp.Headers.SetKeyValue("Empty-Value", "");
  resp.Headers.SetKeyValues("X-Request-Id", {"stale", "values"});
  resp.Headers.SetKeyValue("Z~tok!en", "kept");
  memWriter out;
  ASSERT_EQ(responseSerializeRaw(out, resp), nullptr);
  EXPECT_EQ(out.text,
            "HTTP/1.1 404 Not Found\r\n"
            "Connection: close\r\n"
            "A-First: line feed  and return\r\n"
            "Empty-Value: \r\n"
            "X-Request-Id: \r\n"
            "Z~tok!en: kept\r\n"
            "b-second: two\r\n"
            "b-second: values\r\n"
            "\r\n");
  // The response itself is not changed.
  EXPECT_EQ(resp.Headers.GetKeyValues("X-Request-Id")->size(), 2u);
}

// The writer's error comes back as the same object.
TEST(ResponseSerializeRaw, WriteErrorIsReturnedUnchanged) {
  error broken = NewError("write: Broken pipe");
  memWriter out(broken);
  Response resp = NewResponse();
  resp.Body = "x";
  EXPECT_EQ(responseSerializeRaw(out, resp), broken);
}

// A status with no known phrase gives an empty string.
TEST(ReasonPhrase, Table) {
  struct row {
    int status;
    const char* want;
  };
  const row rows[] = {{200, "OK"}, {404, "Not Found"}, {500, "Internal Server Error"}, {413, "Content Too Large"},
                      {422, "Unprocessable Content"}, {299, ""}};
  for (const row& r : rows) EXPECT_EQ(reasonPhrase(r.status), r.want) << r.status;
}

}  // namespace
}  // namespace quillmere::protocol::http

/*
 * Tests standard padded base64 encoding and a decoder that skips CR and LF anywhere but refuses
 * any other character outside the alphabet. A decoding failure reports the input offset of the
 * first offending byte, with skipped line breaks counted, and returns an empty result.
 */
#include "common/codec/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmere::codec {
namespace {

TEST(Base64Test, EncodeRFC4648Vectors) {
  struct row {
    std::string in, want;
  };
  // The RFC 4648 vectors plus one binary row with a zero byte and high bytes. Each row must also
  // decode back to its input.
  const row rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const row& r : rows) {
    EXPECT_EQ(EncodeBase64(r.in), r.want) << r.want;
    auto [back, err] = DecodeBase64(r.want);
    EXPECT_EQ(err, nullptr) << r.want;
    EXPECT_EQ(back, r.in) << r.want;
  }
}

TEST(Base64Test, DecodeSkipsLineBreaks) {
  struct row {
    const char* in;
    const char* want;
  };
  // Line breaks may fall even inside the padding, and a lone CRLF decodes to nothing.
  const row rows[] = {
      {"Zm9v\r\nYmFy", "foobar"},
      {"\nZ\rm\n9\r\nv\n", "foo"},
      {"Zm8\n=", "fo"},
      {"Zg=\r\n=", "f"},
      {"Zg==\r\n", "f"},
      {"\r\n", ""},
      {"YR==", "a"},  // unused low bits are not checked
  };
  for (const row& r : rows) {
    auto [out, err] = DecodeBase64(r.in);
    EXPECT_EQ(err, nullptr) << r.in << ": " << ErrorText(err);
    EXPECT_EQ(out, r.want) << r.in;
  }
}

TEST(Base64Test, DecodeRefusals) {
  struct row {
    const char* name;
    const char* in;
    const char* want;
  };
  // Offsets count from the start of the input. With too much padding, Zm8= is complete at byte 4,
  // so the extra = there is the fault. After a newline the offending Z is at byte 5, because the
  // newline is counted.
  const row rows[] = {
      {"character outside alphabet", "Zm9v!mFy", "illegal base64 data at input byte 4"},
      {"blank", "Zm9v YmFy", "illegal base64 data at input byte 4"},
      {"tab", "\tZm9v", "illegal base64 data at input byte 0"},
      {"url alphabet", "Zm9-", "illegal base64 data at input byte 3"},
      {"missing padding of two", "Zg", "illegal base64 data at input byte 2"},
      {"missing padding of one", "Zm8", "illegal base64 data at input byte 3"},
      {"single character", "Z", "illegal base64 data at input byte 1"},
      {"half padding", "Zg=", "illegal base64 data at input byte 3"},
      {"padding first", "=Zm9", "illegal base64 data at input byte 0"},
      {"padding second", "Z===", "illegal base64 data at input byte 1"},
      {"only padding", "====", "illegal base64 data at input byte 0"},
      {"too much padding", "Zm8==", "illegal base64 data at input byte 4"},
      {"data after padding", "Zg==Zm9v", "illegal base64 data at input byte 4"},
      {"wrong byte inside padding", "Zg=x", "illegal base64 data at input byte 3"},
      {"data after padding and newline", "Zg==\nZ", "illegal base64 data at input byte 5"},
  };
  for (const row& r : rows) {
    auto [out, err] = DecodeBase64(r.in);
    ASSERT_NE(err, nullptr) << r.name;
    EXPECT_EQ(err->Error(), r.want) << r.name;
    EXPECT_TRUE(out.empty()) << r.name;
  }
}

TEST(Base64Test, AllByteValuesRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Lengths 0, 37, 74 and on up to 222 cover every remainder mod 3, so inputs needing zero, one
  // and two padding characters are all exercised.
  for (size_t len = 0; len <= all.size(); len += 37) {
    const std::string in = all.substr(0, len);
    auto [back, err] = DecodeBase64(EncodeBase64(in));
    ASSERT_EQ(err, nullptr) << len;
    EXPECT_EQ(back, in) << len;
  }
}

}  // namespace
}  // namespace quillmere::codec

/*
 * Tests three steps: EncodeVersion turns a Version into JSON, CreateVersion builds it from the
 * embedded metadata, and WriteVersion writes it to a descriptor. The encoded form has a fixed key
 * order. Times are written in RFC 3339 form, with fractional seconds only when they are nonzero.
 */
#include "common/app/version.h"

#include <string>

#include <gtest/gtest.h>

#include "common/app/testio.h"
#include "common/timeutil/timetext.h"

namespace quillmere::app {
namespace {

TEST(VersionTest, EncodedForm) {
  Version v;
  v.Name = "quillmere";
  v.FileVersion = "1.0.1166.0";
  v.ProductVersion = "1.0.1166";
  v.BuildSHA = "";
  v.CompiledOn = timeutil::Time{1773043235, 0};
  v.RunningSince = timeutil::Time{1773046800, 500000000};
  auto [text, err] = EncodeVersion(v);
  ASSERT_EQ(err, nullptr);
  // LastModifiedOn is never set, so its zero time is encoded as year one. The half second of
  // RunningSince appears as .5.
  EXPECT_EQ(text,
            R"({"name":"quillmere","file_version":"1.0.1166.0","product_version":"1.0.1166",)"
            R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"","compiled_on":"2026-03-09T08:00:35Z",)"
            R"("running_since":"2026-03-09T09:00:00.5Z"})");

  // A time beyond four-digit years makes encoding fail, and then the returned text is empty rather
  // than partial.
  v.RunningSince = timeutil::Time{253402300800, 0};
  auto [bad, err2] = EncodeVersion(v);
  ASSERT_NE(err2, nullptr);
  EXPECT_EQ(err2->Error(), "json: cannot encode running_since: year 10000 outside of range [0,9999]");
  EXPECT_EQ(bad, "");
}

TEST(VersionTest, CreateVersionFromMetadata) {
  auto [v, err] = CreateVersion();
  ASSERT_EQ(err, nullptr);
  auto [m, merr] = GetMetadata();
  ASSERT_EQ(merr, nullptr);
  EXPECT_EQ(v.Name, "quillmere");
  EXPECT_EQ(v.FileVersion, "1.0.1166.0");
  EXPECT_EQ(v.ProductVersion, "1.0.1166");
  EXPECT_TRUE(v.LastModifiedOn.IsZero());
  EXPECT_EQ(v.BuildSHA, m.BuildSHA);
  EXPECT_EQ(v.CompiledOn, (timeutil::Time{1773043235, 0}));
  EXPECT_EQ(v.RunningSince, m.RunningSince);
}

TEST(VersionTest, WriteVersionWritesTheRecordAndNothingElse) {
  capturedOutput out;
  ASSERT_EQ(WriteVersion(out.fd()), nullptr);
  auto [m, merr] = GetMetadata();
  ASSERT_EQ(merr, nullptr);
  // RunningSince differs between processes, so the expected text formats it from GetMetadata,
  // which must match what WriteVersion wrote.
  EXPECT_EQ(out.Text(), R"({"name":"quillmere","file_version":"1.0.1166.0","product_version":"1.0.1166",)"
                        R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"","compiled_on":"2026-03-09T08:00:35Z",)"
                        R"("running_since":")" +
                            timeutil::FormatRFC3339(m.RunningSince) + R"("})");
}

TEST(VersionTest, WriteErrorIsReturned) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[1]);
  // The write end was just closed, so writing fails with EBADF, and the error text carries a write
  // prefix.
  const error err = WriteVersion(fds[1]);  // a closed descriptor
  ::close(fds[0]);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "write: Bad file descriptor");
}

}  // namespace
}  // namespace quillmere::app

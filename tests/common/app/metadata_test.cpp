/*
 * Tests GetMetadata, which yields the version record embedded in this build with its compile time
 * and commit. It also tests BuildMetadata, which assembles the same record from explicit inputs.
 * GetMetadata is checked against fixed expected values and for a RunningSince that stays the same
 * between calls. BuildMetadata is fed an unreadable compile time and a series of record texts, to
 * show how key case, null values, type mismatches and the diagnostics descriptor are handled.
 */
#include "common/app/metadata.h"

#include <string>

#include <gtest/gtest.h>

#include "common/app/testio.h"
#include "common/app/versionrecord.h"

namespace quillmere::app {
namespace {

TEST(MetadataTest, EmbeddedRecordOfThisBuild) {
  auto [m, err] = GetMetadata();
  ASSERT_EQ(err, nullptr) << err->Error();
  EXPECT_EQ(m.FixedFileInfo.FileVersion.String(), "1.0.1166.0");
  // The product version appears twice: as four numbers in FixedFileInfo, printed with four parts,
  // and as the StringFileInfo text below, which keeps three.
  EXPECT_EQ(m.FixedFileInfo.ProductVersion.String(), "1.0.1166.0");
  EXPECT_EQ(m.FixedFileInfo.FileType, "01");
  EXPECT_EQ(m.StringFileInfo.Description, "quillmere");
  EXPECT_EQ(m.StringFileInfo.Copyright, "Copyright (c) 2026 the quillmere authors");
  EXPECT_EQ(m.StringFileInfo.Filename, "quillmere");
  EXPECT_EQ(m.StringFileInfo.ProductVersion, "1.0.1166");
  EXPECT_EQ(m.StringFileInfo.ProductName, "Ondrelle");
  // CompiledOnText is the RFC 1123 text the build embeds. The next check expects it parsed to this
  // seconds value with zero nanoseconds.
  EXPECT_EQ(CompiledOnText, "Mon, 09 Mar 2026 08:00:35 +0000");
  EXPECT_EQ(m.CompiledOn, (timeutil::Time{1773043235, 0}));
  EXPECT_EQ(m.BuildSHA, BuildCommitSHA);
}

TEST(MetadataTest, SecondCallReturnsTheSameRecord) {
  auto [first, err1] = GetMetadata();
  auto [second, err2] = GetMetadata();
  EXPECT_EQ(err1, nullptr);
  EXPECT_EQ(err2, nullptr);
  // RunningSince is fixed once per process, so two calls agree. It is also nonzero and not later
  // than the current time.
  EXPECT_EQ(first.RunningSince, second.RunningSince);
  EXPECT_FALSE(first.RunningSince.IsZero());
  EXPECT_LE(first.RunningSince, timeutil::Now());
}

TEST(MetadataTest, SymanticVersionText) {
  EXPECT_EQ((SymanticVersion{1, 0, 1166, 0}.String()), "1.0.1166.0");
  // Each part is printed as a signed decimal, so a negative keeps its minus sign, and a default
  // value prints four zeros.
  EXPECT_EQ((SymanticVersion{-1, 22, 333, 4444}.String()), "-1.22.333.4444");
  EXPECT_EQ(SymanticVersion{}.String(), "0.0.0.0");
}

TEST(BuildMetadataTest, UnreadableCompileTimeIsReportedAndReplaced) {
  capturedOutput diag;
  const timeutil::Time now{1800000000, 5};
  // This compile time is RFC 3339 text, which the RFC 1123 parser refuses. BuildMetadata then
  // writes one diagnostic line to the given descriptor, uses now instead and still returns no
  // error.
  auto [m, err] = BuildMetadata("2026-03-09T08:00:35Z", "abc123", kVersionRecord, now, diag.fd());
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(diag.Text(), "invalid RFC 1123 time \"2026-03-09T08:00:35Z\"\n");
  // now also becomes RunningSince, so both times come from the now argument.
  EXPECT_EQ(m.CompiledOn, now);
  EXPECT_EQ(m.RunningSince, now);
  EXPECT_EQ(m.BuildSHA, "abc123");
  EXPECT_EQ(m.StringFileInfo.Filename, "quillmere");
}

TEST(BuildMetadataTest, RecordDecoding) {
  struct row {
    const char* name;
    const char* record;
    const char* wantError;  // "" for none
    const char* wantFileVersion;
    const char* wantFilename;
  };
  // Keys match regardless of letter case, and unknown keys and null values are skipped. A later
  // spelling of the same key overwrites an earlier one. A type mismatch is an error naming the
  // dotted path of the field and the expected type, while fields decoded before it keep their
  // values, as the kept file name shows.
  const row rows[] = {
      {"keys in any letter case",
       R"({"fixedfileinfo":{"FILEVERSION":{"major":2,"MINOR":3,"Patch":4,"bUILD":5}},"stringFileInfo":{"originalfilename":"x"}})",
       "", "2.3.4.5", "x"},
      {"unknown keys and nulls ignored",
       R"({"VarFileInfo":{"Translation":{"LangID":"0409"}},"FixedFileInfo":null,"StringFileInfo":{"ProductName":null}})",
       "", "0.0.0.0", ""},
      {"later spelling wins", R"({"StringFileInfo":{"OriginalFilename":"a","ORIGINALFILENAME":"b"}})", "", "0.0.0.0",
       "b"},
      {"number as text",
       R"({"StringFileInfo":{"OriginalFilename":"kept"},"FixedFileInfo":{"FileVersion":{"Major":"1"}}})",
       "version record: cannot decode string into FixedFileInfo.FileVersion.Major of type int64", "0.0.0.0", "kept"},
      {"fraction", R"({"FixedFileInfo":{"FileVersion":{"Major":1.5}}})",
       "version record: cannot decode number into FixedFileInfo.FileVersion.Major of type int64", "0.0.0.0", ""},
      {"text as number", R"({"StringFileInfo":{"OriginalFilename":7}})",
       "version record: cannot decode number into StringFileInfo.OriginalFilename of type string", "0.0.0.0", ""},
      {"not an object", "[]", "version record: cannot decode array into the record of type object", "0.0.0.0", ""},
  };
  for (const row& r : rows) {
    capturedOutput diag;
    // The compile time is valid and now is zero, so in every row CompiledOn must come from the
    // text and nothing may be written to diag, whatever happens to the record.
    auto [m, err] = BuildMetadata("Mon, 09 Mar 2026 08:00:35 +0000", "", r.record, timeutil::Time{}, diag.fd());
    if (*r.wantError == '\0') {
      EXPECT_EQ(err, nullptr) << r.name << ": " << err->Error();
    } else {
      ASSERT_NE(err, nullptr) << r.name;
      EXPECT_EQ(err->Error(), r.wantError) << r.name;
    }
    EXPECT_EQ(m.FixedFileInfo.FileVersion.String(), r.wantFileVersion) << r.name;
    EXPECT_EQ(m.StringFileInfo.Filename, r.wantFilename) << r.name;
    EXPECT_EQ(m.CompiledOn, (timeutil::Time{1773043235, 0})) << r.name;
    EXPECT_EQ(diag.Text(), "") << r.name;
  }
}

TEST(BuildMetadataTest, MalformedRecordIsAnError) {
  capturedOutput diag;
  // A record cut off after a key gives a parse error with the version record prefix, while the
  // compile time is still decoded.
  auto [m, err] = BuildMetadata("Mon, 09 Mar 2026 08:00:35 +0000", "", "{\"FixedFileInfo\":", timeutil::Time{},
                                diag.fd());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error().rfind("version record: ", 0), 0u) << err->Error();
  EXPECT_EQ(m.CompiledOn, (timeutil::Time{1773043235, 0}));
}

}  // namespace
}  // namespace quillmere::app

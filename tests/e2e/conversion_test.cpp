// XML output converted into JSON objects through the binary: the shapes that
// convert and those that do not, entity handling, an entity bomb, and a 50 MB
// document.
#include <cstdio>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

namespace quillmere::e2e {
namespace {

using ::quillmere::e2e::PrintTo;

#if defined(__SANITIZE_ADDRESS__)
// True in AddressSanitizer builds, detected through GCC's macro or Clang's __has_feature. It
// raises the memory limit and drops the CPU-time limit in the tests below.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A script that prints `text` and a line feed, byte for byte.
std::string Printing(const std::string& text) { return "cat <<'XML_END'\n" + text + "\nXML_END\n"; }

// The bytes between "result": and ,"timestampUTC" in a result body.
std::string RawResult(const std::string& body) {
  // Takes the text from just after the first ,"result": up to the last ,"timestampUTC":. If either
  // is missing or they are out of order, the function returns a marker that no expected value
  // matches.
  const std::string open = ",\"result\":";
  const size_t from = body.find(open);
  const size_t to = body.rfind(",\"timestampUTC\":");
  if (from == std::string::npos || to == std::string::npos || to < from) return "<no result member>";
  return body.substr(from + open.size(), to - from - open.size());
}

// One parameter row. Its name becomes the test-name suffix through the generator at the end of the
// instantiation, so it must be a valid identifier.
struct ConversionCase {
  const char* name;
  const char* format;  // "outputFormatType"
  const char* output;  // what the script prints, followed by a line feed
  bool converted;      // true: "stdout" is empty; false: it holds the output
  const char* result;  // the "result" member as written in the body
};

class ConversionTest : public PluginTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, ResultAndStdoutAreAsExpected) {
  const ConversionCase& c = GetParam();
  // Printing wraps the output in a here-document with a quoted delimiter, so the shell passes $,
  // backquotes and backslashes through unchanged. The script's echo adds the final line feed.
  const Exchange x = Send(TaskRequest().Body(Printing(c.output)).Script("outputFormatType", c.format).Build());
  ASSERT_TRUE(x.Answered());
  EXPECT_EQ(x.response().status, 200);
  const Json result = x.Result();
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_EQ(result.value("stderr", "?"), "");
  // A converted run moves the output into result and leaves stdout empty. An unconverted one keeps
  // the printed bytes plus the line feed in stdout, and its result is written as "".
  EXPECT_EQ(result.value("stdout", "?"), c.converted ? "" : std::string(c.output) + "\n");
  EXPECT_EQ(RawResult(x.response().body), c.result) << x.response().body;
  EXPECT_EQ(result.value("errorCategory", "?"), "Execution_Completed");
  EXPECT_TRUE(TaskFoldersLeft().empty());
}

// The second Object has no Property and converts to {}, so kTwoObjects yields two array elements.
constexpr char kTwoObjects[] =
    "<Objects>\n"
    "  <Object>\n"
    "    <Property Name=\"a\">1</Property>\n"
    "    <Property Name=\"b\">2</Property>\n"
    "  </Object>\n"
    "  <Object>\n"
    "  </Object>\n"
    "</Objects>";

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConversionTest,
    ::testing::Values(
        ConversionCase{"TwoObjectsAndAnEmptyOne", "json", kTwoObjects, true, R"([{"a":"1","b":"2"},{}])"},
        ConversionCase{"PlainText", "json", "hello world", false, R"("")"},
        ConversionCase{"FirstElementIsAnObject", "json", R"(<Object><Property Name="a">1</Property></Object>)",
                       true, "[]"},
        ConversionCase{"SecondTopLevelElementMalformed", "json",
                       "<Objects><Object><Property Name=\"a\">1</Property></Object></Objects>\n"
                       "<Objects><Object></Objects <<oops",
                       true, R"([{"a":"1"}])"},
        ConversionCase{"CapitalJsonIsNotAsked", "JSON", kTwoObjects, false, R"("")"},
        ConversionCase{"TextFormatIsNotAsked", "text", kTwoObjects, false, R"("")"},
        ConversionCase{"FirstElementMalformed", "json",
                       R"(<Objects><Object><Property Name="a">1</Object></Objects>)", false, R"("")"},
        ConversionCase{"FirstElementUnfinished", "json", R"(<Objects><Object><Property Name="a">1</Property>)",
                       false, R"("")"},
        ConversionCase{"OnlyAComment", "json", "<!-- nothing here -->", false, R"("")"},
        ConversionCase{"NoObjectChildren", "json", "<Objects><Other/></Objects>", true, "[]"},
        ConversionCase{"BannerDeclarationAndCommentBeforeTheElement", "json",
                       "Loading module...\n"
                       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<!-- generated -->\n"
                       "<Objects><Object><Property Name=\"x\">y</Property></Object></Objects>",
                       true, R"([{"x":"y"}])"},
        ConversionCase{"EntitiesDecodedAndWhiteSpaceKept", "json",
                       "<Objects><Object><Property Name=\"e\">  a &lt; b &amp;&#x41;\t</Property></Object></Objects>",
                       true, R"([{"e":"  a \u003c b \u0026A\t"}])"},
        ConversionCase{"ByteOrderLaterDuplicateMissingNameAndChildElements", "json",
                       "<Objects><Object>"
                       "<Property Name=\"b\">1</Property><Property Name=\"a\">2</Property>"
                       "<Property Name=\"B\">3</Property><Property Name=\"b\">4</Property>"
                       "<Property>5</Property><Property Name=\"c\">x<i>inner</i>y</Property>"
                       "</Object></Objects>",
                       true, R"([{"":"5","B":"3","a":"2","b":"4","c":"xy"}])"},
        ConversionCase{"OtherElementsAndAttributesIgnored", "json",
                       "<Root kind=\"r\"><Other>t</Other><Object Type=\"x\"><Extra>z</Extra>"
                       "<Property Name=\"k\" Type=\"System.String\">v</Property></Object>"
                       "<object><Property Name=\"lower\">n</Property></object>"
                       "<Object><Object><Property Name=\"deep\">d</Property></Object></Object></Root>",
                       true, R"([{"k":"v"},{}])"},
        ConversionCase{"InternalEntityExpanded", "json",
                       "<!DOCTYPE Objects [<!ENTITY maker \"Quill &amp; Mere\">]>\n"
                       "<Objects><Object><Property Name=\"m\">&maker;</Property></Object></Objects>",
                       true, R"([{"m":"Quill \u0026 Mere"}])"},
        ConversionCase{"ExternalEntityNeverRead", "json",
                       "<!DOCTYPE Objects [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>\n"
                       "<Objects><Object><Property Name=\"h\">[&ext;]</Property></Object></Objects>",
                       true, R"([{"h":"[]"}])"}),
    [](const auto& info) { return std::string(info.param.name); });

// A separate fixture for the two tests that measure time and memory.
class ConversionLimitsTest : public PluginTest {};

// Ten levels of ten references each: 3 * 10^9 bytes once expanded.
constexpr char kBillionLaughs[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE Objects [\n"
    " <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
    " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
    " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
    " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
    " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
    "]>\n"
    "<Objects><Object><Property Name=\"p\">&lol9;</Property></Object></Objects>";

// The bomb must stay unconverted: stdout keeps the text and result is "". Staying under 3 s and
// the small peak RSS shows the expansion was refused rather than carried out.
TEST_F(ConversionLimitsTest, EntityBombIsRefusedQuicklyWithSmallMemory) {
  const Exchange x =
      Send(TaskRequest().Body(Printing(kBillionLaughs)).Script("outputFormatType", "json").Build());
  ASSERT_TRUE(x.Answered());
  std::cout << "[ measure  ] entity bomb: plugin wall " << x.run.elapsed.count() << " ms, cpu "
            << x.run.cpu_seconds << " s, peak RSS " << x.run.max_rss_kb / 1024 << " MiB\n";
  // These values go into the test's properties in the XML report, beside the figures printed
  // above.
  RecordProperty("bomb_wall_ms", static_cast<int>(x.run.elapsed.count()));
  RecordProperty("bomb_peak_rss_kib", static_cast<int>(x.run.max_rss_kb));
  const Json result = x.Result();
  EXPECT_EQ(result.value("stdout", "?"), std::string(kBillionLaughs) + "\n") << "no conversion";
  EXPECT_EQ(RawResult(x.response().body), R"("")");
  EXPECT_EQ(result.value("status", "?"), "Success");
  EXPECT_LT(x.run.elapsed.count(), 3000) << x.run.Describe();
  // A sanitizer's own bookkeeping takes tens of MiB; the expansion would take GiBs.
  EXPECT_LT(x.run.max_rss_kb, kSanitized ? 256 * 1024 : 64 * 1024) << x.run.Describe();
}

// 200,000 objects of three properties, 250 bytes each in the document: 50 MB
// without the enclosing element. The script only `cat`s the prepared file, so
// nearly all of the CPU time measured is the plugin's own; a run that sends the
// same file to /dev/null measures the rest.
TEST_F(ConversionLimitsTest, FiftyMegabyteDocumentConverts) {
  config_["logLevel"] = "INFO";  // Debug entries would copy the result into the log
  // Each row is 250 bytes, as asserted below. So 200000 rows make 50,000,000 bytes, and
  // "<Objects>\n" (10) plus "</Objects>\n" (11) add the 21 bytes the size check expects.
  constexpr int kObjects = 200000;
  const std::string pad(89, 'p');
  std::string doc = "<Objects>\n";
  std::string expected = "[";
  // Reserving both strings up front avoids repeated reallocation and copying while they grow to
  // tens of megabytes.
  doc.reserve(50100000);
  expected.reserve(45000000);
  // 512 bytes holds both the 250-byte document row and the JSON row built from the same values.
  char row[512];
  for (int i = 0; i < kObjects; ++i) {
    // The Property order in the document is not the byte order of the names.
    const int n = std::snprintf(row, sizeof row,
                                "<Object Type=\"Row\"><Property Name=\"Path\">/srv/%06d/%s</Property>"
                                "<Property Name=\"Id\">%06d</Property>"
                                "<Property Name=\"Name\">name &amp; %06d</Property></Object>\n",
                                i, pad.c_str(), i, i);
    ASSERT_EQ(n, 250) << "row length";
    doc.append(row, static_cast<size_t>(n));
    std::snprintf(row, sizeof row, "%s{\"Id\":\"%06d\",\"Name\":\"name \\u0026 %06d\",\"Path\":\"/srv/%06d/%s\"}",
                  i == 0 ? "" : ",", i, i, i, pad.c_str());
    expected += row;
  }
  doc += "</Objects>\n";
  expected += "]";
  ASSERT_EQ(doc.size(), 50000000u + 21u);
  scratch_.MakeDir("data");
  // The document is prepared as a file, so the script only has to cat it.
  scratch_.WriteFile("data/objects.xml", doc);
  const std::string file = scratch_.Path("data/objects.xml");

  // The harness allows 60 s per run, and the request's own Timeout("60") gives the task the same
  // 60 s.
  RunSpec invocation;
  invocation.hard_timeout = std::chrono::milliseconds(60000);
  // The baseline sends the file to /dev/null, which measures bash and cat without any conversion.
  const Exchange baseline =
      SendWith(TaskRequest().Body("cat '" + file + "' >/dev/null").Timeout("60").Build(), invocation);
  ASSERT_TRUE(baseline.Answered());
  const Exchange x = SendWith(
      TaskRequest().Body("cat '" + file + "'").Script("outputFormatType", "json").Timeout("60").Build(), invocation);
  ASSERT_TRUE(x.Answered());
  std::cout << "[ measure  ] 50 MB XML, 200000 objects: cpu " << x.run.cpu_seconds
            << " s (plugin, bash and cat), of which a run without the output took " << baseline.run.cpu_seconds
            << " s; plugin's share of the conversion run about " << x.run.cpu_seconds - baseline.run.cpu_seconds
            << " s; wall " << x.run.elapsed.count() << " ms; peak RSS " << x.run.max_rss_kb / 1024 << " MiB; body "
            << x.response().body.size() << " bytes" << (kSanitized ? " (sanitizer build)" : "") << "\n";
  RecordProperty("conversion_cpu_ms", static_cast<int>(x.run.cpu_seconds * 1000));
  RecordProperty("conversion_peak_rss_mib", static_cast<int>(x.run.max_rss_kb / 1024));

  const std::string& body = x.response().body;
  // The body must begin with these members in this order with an empty stdout, which shows the 50
  // MB went into result.
  const std::string prefix = R"({"executionID":"exec-1","originID":"origin-1","status":"Success","stdout":"",)"
                             R"("stderr":"","result":)";
  ASSERT_EQ(body.compare(0, prefix.size(), prefix), 0) << body.substr(0, 300);
  const std::string raw = RawResult(body);
  ASSERT_EQ(raw.size(), expected.size()) << raw.substr(0, 300);
  // Comparing in 1 MiB chunks stops at the first differing chunk and prints only 300 bytes from
  // there, instead of printing two 45 MB strings.
  for (size_t at = 0; at < raw.size(); at += 1 << 20) {
    ASSERT_EQ(raw.compare(at, 1 << 20, expected, at, 1 << 20), 0) << "from byte " << at << ": "
                                                                    << raw.substr(at, 300);
  }
  // The CPU limit applies only without a sanitizer, whose instrumentation slows the conversion.
  if (!kSanitized) {
    EXPECT_LT(x.run.cpu_seconds, 3.0) << x.run.Describe();
  }
}

}  // namespace
}  // namespace quillmere::e2e

/*
 * Checks Convert, which finds the first element of a document, takes its direct children named
 * exactly Object and, in each of them, the direct children named exactly Property. It gives a list
 * of maps from the Name attribute to the property's own character data. It returns no value when
 * there is no element, or when the first element or the markup before it is malformed, and it
 * ignores whatever follows the first element. Parse keeps the properties in document order with
 * duplicates. Further tests check that external entities and DTDs are never opened, that entity
 * expansion stays small in time and memory, and that a 50 MB document converts quickly.
 */
#include "xmltojson/convert.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace quillmere::xmltojson {
namespace {

using Members = std::map<std::string, std::string>;
using List = std::vector<Members>;

// want holds nullopt when Convert must refuse, and an empty List when it must succeed with no
// objects.
struct Case {
  const char* name;
  std::string xml;
  std::optional<List> want;
};

TEST(ConvertTest, Table) {
  // A root named Object is still only the root, a missing Name and a lowercase name attribute both
  // give the empty name (v, then w, stored under it), and a later property of the same name
  // replaces an earlier one.
  const Case cases[] = {
      {"two objects, the second empty",
       "<Objects><Object><Property Name=\"a\">1</Property><Property Name=\"b\">2</Property></Object>"
       "<Object></Object></Objects>",
       List{{{"a", "1"}, {"b", "2"}}, {}}},
      {"plain text", "hello world\n", std::nullopt},
      {"empty output", "", std::nullopt},
      {"white space only", " \n\t ", std::nullopt},
      {"first element is itself an Object",
       "<Object><Property Name=\"a\">1</Property></Object>", List{}},
      {"first element without Object children", "<Objects><Other/>text</Objects>", List{}},
      {"second top-level element malformed",
       "<Objects><Object><Property Name=\"x\">1</Property></Object></Objects>\n"
       "<Objects><Object><Property Name=\"y\">2</Objects> & < >",
       List{{{"x", "1"}}}},
      {"trailing garbage after an empty first element", "<r/>&bad; <<", List{}},
      {"entities decoded",
       "<r><Object><Property Name=\"a&amp;b\">&lt;x&gt; &amp; &#65;&#x42; &quot;&apos;</Property></Object></r>",
       List{{{"a&b", "<x> & AB \"'"}}}},
      {"white space kept",
       "<r><Object><Property Name=\"w\">  line 1\n\tline 2  </Property></Object></r>",
       List{{{"w", "  line 1\n\tline 2  "}}}},
      {"text of child elements ignored",
       "<r><Object><Property Name=\"p\">x<b>inner<c>deep</c></b>y</Property></Object></r>",
       List{{{"p", "xy"}}}},
      {"later property replaces earlier",
       "<r><Object><Property Name=\"a\">1</Property><Property Name=\"a\">2</Property></Object></r>",
       List{{{"a", "2"}}}},
      {"missing Name attribute gives the empty name",
       "<r><Object><Property>v</Property><Property Other=\"n\">w</Property></Object></r>",
       List{{{"", "w"}}}},
      {"names match in exact letter case",
       "<r><object><Property Name=\"a\">1</Property></object>"
       "<Object><property Name=\"b\">2</property><Property name=\"c\">3</Property></Object></r>",
       List{{{"", "3"}}}},
      {"Object below a child of the first element ignored",
       "<r><Group><Object><Property Name=\"a\">1</Property></Object></Group></r>", List{}},
      {"Property below a child of an Object ignored",
       "<r><Object><Wrap><Property Name=\"a\">1</Property></Wrap></Object></r>", List{{}}},
      {"CDATA is character data",
       "<r><Object><Property Name=\"c\"><![CDATA[<raw> & ]]>!</Property></Object></r>",
       List{{{"c", "<raw> & !"}}}},
      {"empty property value", "<r><Object><Property Name=\"e\"/></Object></r>", List{{{"e", ""}}}},
      {"UTF-8 kept", "<r><Object><Property Name=\"\xC3\xA9\">\xE2\x82\xAC</Property></Object></r>",
       List{{{"\xC3\xA9", "\xE2\x82\xAC"}}}},
      {"banner text, declaration and comment before the first element",
       "Report follows\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\nmore text\n<!-- made by a script -->"
       "<Objects><Object><Property Name=\"k\">v</Property></Object></Objects>",
       List{{{"k", "v"}}}},
      {"internal entity with markup characters in the document type",
       "<!DOCTYPE r [<!ENTITY who \"world\"><!ENTITY t \"a]>b\"><!-- ] > --><?pi ]>?>]>\n"
       "<r><Object><Property Name=\"g\">hello &who; &t;</Property></Object></r>",
       List{{{"g", "hello world a]>b"}}}},
      {"undefined entity", "<r><Object><Property Name=\"u\">&nope;</Property></Object></r>", std::nullopt},
      {"first element not closed", "<Objects><Object><Property Name=\"a\">1</Property></Object>", std::nullopt},
      {"mismatched tag inside the first element", "<Objects><Object></Objects>", std::nullopt},
      {"duplicate attribute", "<r><Object><Property Name=\"a\" Name=\"b\">1</Property></Object></r>",
       std::nullopt},
      {"unclosed comment before the element", "<!-- no end <r/>", std::nullopt},
      {"bare ampersand inside the first element", "<r>a & b</r>", std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing the optionals checks both whether Convert succeeded and the whole converted list.
    EXPECT_EQ(Convert(c.xml), c.want) << c.name;
  }
}

TEST(ConvertTest, MembersInAscendingByteOrder) {
  const auto got = Convert(
      "<r><Object><Property Name=\"b\">1</Property><Property Name=\"B\">2</Property>"
      "<Property Name=\"_\">3</Property><Property Name=\"a\">4</Property></Object></r>");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 1u);
  // Copying the first map into a vector of pairs captures the order in which its members are
  // visited.
  const std::vector<std::pair<std::string, std::string>> order((*got)[0].begin(), (*got)[0].end());
  // Byte order puts "B" (0x42) and "_" (0x5F) before the lowercase "a" (0x61) and "b".
  const std::vector<std::pair<std::string, std::string>> want = {{"B", "2"}, {"_", "3"}, {"a", "4"}, {"b", "1"}};
  EXPECT_EQ(order, want);
}

// Parse, unlike Convert, keeps both z properties in the order they were written.
TEST(ConvertTest, ParseKeepsDocumentOrderAndDuplicates) {
  const auto got = Parse(
      "<r><Object><Property Name=\"z\">1</Property><Property Name=\"a\">2</Property>"
      "<Property Name=\"z\">3</Property></Object></r>");
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->Objects.size(), 1u);
  const auto& props = got->Objects[0].Object;
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0].Name, "z");
  EXPECT_EQ(props[0].Value, "1");
  EXPECT_EQ(props[1].Name, "a");
  EXPECT_EQ(props[2].Value, "3");
}

// A temporary folder, removed with its files at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place; on failure path_ stays empty, which the
    // tests check before use.
    char tmpl[] = "/tmp/xmltojson_test.XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made != nullptr) path_ = made;
  }
  ~TempDir() {
    // Only files made through write are removed, so rmdir succeeds only if nothing else was put in
    // the folder.
    for (const auto& f : files_) unlink(f.c_str());
    if (!path_.empty()) rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& content) {
    const std::string file = path_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(file) << content;
    files_.push_back(file);
    return file;
  }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

TEST(ConvertTest, ExternalEntitiesAndDtdsNeverRead) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string secret = dir.write("secret", "SECRET-MARKER");
  const std::string dtd = dir.write("ext.dtd", "<!ENTITY fromdtd \"DTD-MARKER\">");
  const std::string param = dir.write("param.ent", "<!ENTITY fromparam \"PARAM-MARKER\">");

  // Any open of the three files is reported as an event on this descriptor.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const auto& f : {secret, dtd, param}) ASSERT_GE(inotify_add_watch(watch, f.c_str(), IN_OPEN | IN_ACCESS), 0);

  // The document names all three files: an external DTD, an external general entity used as &x;
  // and a parameter entity used as %p;.
  const std::string doc = "<!DOCTYPE r SYSTEM \"file://" + dtd + "\" [\n" +
                          "<!ENTITY x SYSTEM \"file://" + secret + "\">\n" +
                          "<!ENTITY % p SYSTEM \"file://" + param + "\">\n%p;\n]>\n" +
                          "<r><Object><Property Name=\"v\">a&x;b&fromdtd;c&fromparam;d</Property></Object></r>";
  // The expected "abcd" has nothing where the three references stand, though each file would have
  // put text there.
  EXPECT_EQ(Convert(doc), (List{{{"v", "abcd"}}}));

  char events[4096];
  const ssize_t n = read(watch, events, sizeof events);
  // On the non-blocking descriptor, read fails when no event is queued, so -1 means none of the
  // files was opened or read.
  EXPECT_EQ(n, -1) << "an external file was opened or read";

  // The watch does report an open.
  const int fd = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  close(fd);
  // This open must queue an event, which shows the earlier -1 did not come from a watch that
  // reports nothing.
  EXPECT_GT(read(watch, events, sizeof events), 0);
  close(watch);
}

// Processor time of this thread, user and system: unlike the wall clock, it does not
// count the time other processes on a busy machine take.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// What one call of `Convert` in a child process cost: the growth of the resident set
// in KiB (the peak is reset in the child before the call) and the processor time.
struct ChildRun {
  bool ok = false;
  bool converted = false;
  long growthKiB = -1;  // -1: the kernel could not reset the peak
  double seconds = 0;
};

// Reads the value on the first line of this process's status file that starts with key; std::stol
// skips the spaces after the key and stops at the " kB" unit, and -1 means the key was not found.
long statusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return -1;
}

// Runs `Convert(xml)` in a child process, so that its memory is measured alone.
ChildRun convertInChild(const std::string& xml) {
  ChildRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    long baseline = -1;
    // Writing "5" to clear_refs resets the peak resident size, so VmHWM afterwards counts only
    // from here; if that fails the baseline stays -1 and the growth is sent as -1.
    const int clear = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear >= 0 && write(clear, "5", 1) == 1) baseline = statusKiB("VmRSS:");
    if (clear >= 0) close(clear);
    const double start = cpuSeconds();
    const bool converted = Convert(xml).has_value();
    const double seconds = cpuSeconds() - start;
    // Growth is the new peak minus the resident size measured right after the reset.
    long growth = baseline < 0 ? -1 : statusKiB("VmHWM:") - baseline;
    char buf[128];
    const int len = snprintf(buf, sizeof buf, "%d %ld %f", converted ? 1 : 0, growth, seconds);
    // _exit skips the exit handlers and static destructors the child inherited from the test
    // process.
    if (write(fds[1], buf, static_cast<size_t>(len)) != len) _exit(2);
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies before writing gives end of
  // stream rather than a hang.
  close(fds[1]);
  // A child that has not answered within a minute is stopped and counts as failed.
  pollfd ready{fds[0], POLLIN, 0};
  if (pid > 0 && poll(&ready, 1, 60000) != 1) kill(pid, SIGKILL);
  char buf[128] = {};
  // The pipe is read only after poll reported it ready; after a timeout or a failed fork n stays
  // -1 and the run stays not ok.
  const ssize_t n = pid > 0 && ready.revents != 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
  close(fds[0]);
  int status = 0;
  // The child is reaped in every case, including after SIGKILL.
  if (pid > 0) waitpid(pid, &status, 0);
  int converted = 0;
  // The run counts only if the child exited with status 0 and all three numbers were read back.
  if (n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      sscanf(buf, "%d %ld %lf", &converted, &run.growthKiB, &run.seconds) == 3) {
    run.ok = true;
    run.converted = converted == 1;
  }
  return run;
}

// Ten levels of tenfold expansion, three gigabytes of text if expanded in full,
// inside a property value, after `padding`.
std::string entityBomb(const std::string& padding) {
  // Padding goes between the XML declaration and the document type, so the entities are declared
  // only after it has been read.
  std::string doc = "<?xml version=\"1.0\"?>\n" + padding + "<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  // Each level from lol2 to lol10 is ten references to the level below.
  for (int i = 2; i <= 10; ++i) {
    std::string ref = "&lol" + std::to_string(i - 1) + ";";
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += ref;
    doc += "\">\n";
  }
  doc += "]>\n<r><Object><Property Name=\"p\">&lol10;</Property></Object></r>";
  return doc;
}

TEST(ConvertTest, EntityBombStopsQuicklyWithSmallMemory) {
  const ChildRun run = convertInChild(entityBomb(""));
  ASSERT_TRUE(run.ok);
  // The expansion must be refused, not completed.
  EXPECT_FALSE(run.converted);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(run.seconds, 3.0);  // instrumentation makes each of the small text callbacks slow
#else
  EXPECT_LT(run.seconds, 1.0);
#endif
  // The memory check runs only where the peak could be reset.
  if (run.growthKiB >= 0) {
    EXPECT_LT(run.growthKiB, 64 * 1024) << "KiB of resident memory";
  }
}

TEST(ConvertTest, EntityBombAfterLargeInputStaysWithinTwiceItsSize) {
  // 20 MB of comment first: expansion may reach about the size read so far, no more.
  const ChildRun run = convertInChild(entityBomb("<!-- " + std::string(20 << 20, 'x') + " -->\n"));
  ASSERT_TRUE(run.ok);
  EXPECT_FALSE(run.converted);
  if (run.growthKiB >= 0) {
    EXPECT_LT(run.growthKiB, 128 * 1024) << "KiB of resident memory";
  }
}

TEST(ConvertTest, LargeDocument) {
  // 200,000 objects of about 250 bytes: a 50 MB output.
  constexpr int kObjects = 200000;
  std::string doc = "<?xml version=\"1.0\"?>\n<Objects>\n";
  // Reserving 52 MiB up front keeps the 50 MB build from copying the text as it grows.
  doc.reserve(size_t{52} << 20);
  const std::string padding(160, 'x');
  for (int i = 0; i < kObjects; ++i) {
    doc += "  <Object>\n    <Property Name=\"id\">";
    doc += std::to_string(i);
    doc += "</Property>\n    <Property Name=\"text\">";
    doc += padding;
    doc += "</Property>\n  </Object>\n";
  }
  doc += "</Objects>\n";
  ASSERT_GT(doc.size(), size_t{50000000});

  const double start = cpuSeconds();
  const auto got = Convert(doc);
  const double seconds = cpuSeconds() - start;
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), static_cast<size_t>(kObjects));
  // The first and last objects show none were dropped or reordered at either end.
  EXPECT_EQ((*got)[0], (Members{{"id", "0"}, {"text", padding}}));
  EXPECT_EQ((*got)[kObjects - 1], (Members{{"id", "199999"}, {"text", padding}}));
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
  // The time limit applies only to optimized builds without AddressSanitizer; the time is printed
  // in every build.
  EXPECT_LT(seconds, 1.0) << "seconds of processor time for a 50 MB document";
#endif
  std::printf("50 MB document converted in %.3f s of processor time\n", seconds);
}

}  // namespace
}  // namespace quillmere::xmltojson

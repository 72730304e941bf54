/*
 * Tests exception::New, which records an error code, an optional inner error and its caller's
 * stack, and Format, which prints them. Verb s writes only the code. Verb v writes the code, then
 * each frame as a function line starting with two tabs and a file:line line starting with one tab,
 * then the inner error. Plain v keeps only the first frame, while +v lists every captured frame,
 * at most 32. The helpers below exist so that the expected frame names and source lines are known.
 */
#include "common/exception/exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/format/format.h"

namespace exceptiontest {

using quillmere::error;
using quillmere::NewError;
namespace exception = quillmere::exception;

// Set by makeInHelper to the line of its New call, so a test can check the first frame's
// file:line.
int makeLine = 0;

// Named functions outside anonymous namespaces, so their names are known literals.
[[gnu::noinline]] std::shared_ptr<const exception::Exception> makeInHelper(error inner) {
  // __LINE__ + 1 is the line of the New call just below.
  makeLine = __LINE__ + 1;
  auto made = exception::New("ErrScriptingMsgListener", std::move(inner));
  // Code after the call keeps New from becoming a tail call, so the makeInHelper frame is still on
  // the stack when New captures it.
  asm volatile("" ::: "memory");
  return made;
}

[[gnu::noinline]] int recurse(int depth, std::shared_ptr<const exception::Exception>& out) {
  if (depth == 0) {
    out = exception::New("Deep", nullptr);
    return 0;
  }
  // The asm after the call keeps each level as a real frame, so depth 60 yields more recurse
  // frames than the 32 kept.
  int r = recurse(depth - 1, out);
  asm volatile("" ::: "memory");
  return r + 1;
}

// Splits on newlines: a trailing newline adds no final empty line, but an empty line between two
// newlines is kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) out.push_back(text.substr(start, nl - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string formatted(const error& e, char verb, bool plus) {
  std::string out;
  e->Format(out, verb, plus);
  return out;
}

// Counts the function lines, which start with two tabs, one per frame.
size_t countEntries(const std::string& text) {
  size_t n = 0;
  for (const std::string& l : lines(text)) n += l.rfind("\t\t", 0) == 0;
  return n;
}

TEST(Exception, AccessorsReturnWhatWasGiven) {
  error inner = NewError("end of stream");
  auto e = exception::New("ErrScriptingMsgListener", inner);
  EXPECT_EQ(e->Error(), "ErrScriptingMsgListener");
  EXPECT_EQ(e->GetErrorCode(), "ErrScriptingMsgListener");
  EXPECT_EQ(e->GetInnerError(), inner);
  EXPECT_EQ(e->GetData(), nullptr);
  // nullptr given as the inner error comes back as nullptr, and the data is absent unless given.
  EXPECT_EQ(exception::New("C", nullptr)->GetInnerError(), nullptr);
  error asError = e;  // usable wherever an error is expected
  EXPECT_EQ(quillmere::ErrorText(asError), "ErrScriptingMsgListener");
}

TEST(Exception, VerbSIsTheCodeAloneAndOtherVerbsWriteNothing) {
  error e = exception::New("ErrScriptingMsgListener", NewError("end of stream"));
  // Verb s writes the code and a newline with or without plus, and verbs other than s and v write
  // nothing.
  EXPECT_EQ(formatted(e, 's', false), "ErrScriptingMsgListener\n");
  EXPECT_EQ(formatted(e, 's', true), "ErrScriptingMsgListener\n");
  EXPECT_EQ(formatted(e, 'd', false), "");
  EXPECT_EQ(formatted(e, 'x', true), "");
}

TEST(Exception, FirstFrameIsTheCallerOfNewWithItsSourcePosition) {
  auto e = makeInHelper(NewError("end of stream"));
  // exceptionImpl is the concrete type New returns, and its Callers holds the captured frames.
  auto* impl = dynamic_cast<const exception::exceptionImpl*>(e.get());
  ASSERT_NE(impl, nullptr);
  // At least the helper and the test body are captured, and no more than 32 frames.
  ASSERT_GE(impl->Callers().size(), 2u);
  EXPECT_LE(impl->Callers().size(), 32u);

  std::vector<std::string> l = lines(formatted(e, 'v', false));
  // Plain v gives four lines: the code, the function and file:line of the first frame, then the
  // inner error's text.
  ASSERT_EQ(l.size(), 4u) << formatted(e, 'v', false);
  EXPECT_EQ(l[0], "ErrScriptingMsgListener");
  EXPECT_EQ(l[1], "\t\texceptiontest::makeInHelper(std::shared_ptr<quillmere::ErrorValue const>)");
  const std::string suffix = "tests/common/exception/exception_test.cpp:" + std::to_string(makeLine);
  // The file line starts with a tab and an absolute path, and ends with this file's path and the
  // line of the New call.
  EXPECT_EQ(l[2].substr(0, 2), "\t/") << l[2];
  EXPECT_TRUE(l[2].size() >= suffix.size() && l[2].compare(l[2].size() - suffix.size(), suffix.size(), suffix) == 0)
      << l[2] << " does not end with " << suffix;
  EXPECT_EQ(l[3], "end of stream");
}

TEST(Exception, DetailedFormListsEveryCapturedFrameThenTheInnerError) {
  auto e = makeInHelper(NewError("end of stream"));
  const auto& frames = dynamic_cast<const exception::exceptionImpl&>(*e).Callers();
  std::string text = formatted(e, 'v', true);
  std::vector<std::string> l = lines(text);
  // One code line, two lines per frame and one line for the inner error.
  ASSERT_EQ(l.size(), 1 + 2 * frames.size() + 1) << text;
  EXPECT_EQ(countEntries(text), frames.size());
  EXPECT_EQ(l.front(), "ErrScriptingMsgListener");
  EXPECT_EQ(l[1], "\t\texceptiontest::makeInHelper(std::shared_ptr<quillmere::ErrorValue const>)");
  // The test body called the helper, so it is the second frame.
  EXPECT_EQ(l[3], "\t\texceptiontest::Exception_DetailedFormListsEveryCapturedFrameThenTheInnerError_Test::TestBody()");
  EXPECT_EQ(l.back(), "end of stream");
  EXPECT_EQ(text.back(), '\n');
}

TEST(Exception, DeepStackIsCutAfter32Frames) {
  std::shared_ptr<const exception::Exception> e;
  recurse(60, e);
  const auto& frames = dynamic_cast<const exception::exceptionImpl&>(*e).Callers();
  // The deepest calls come first, so all 32 kept frames are recurse frames and the test and
  // framework frames are dropped.
  EXPECT_EQ(frames.size(), 32u);
  std::string text = formatted(e, 'v', true);
  EXPECT_EQ(countEntries(text), 32u);
  for (const std::string& l : lines(text)) {
    if (l.rfind("\t\t", 0) == 0) {
      EXPECT_EQ(l, "\t\texceptiontest::recurse(int, std::shared_ptr<quillmere::exception::Exception const>&)");
    }
  }
  // Plain v still shows only the first of the 32 frames.
  EXPECT_EQ(countEntries(formatted(e, 'v', false)), 1u);
}

TEST(Exception, WithoutInnerErrorEndsAfterTheStack) {
  std::shared_ptr<const exception::Exception> e;
  recurse(0, e);
  std::vector<std::string> l = lines(formatted(e, 'v', false));
  // With no inner error, nothing follows the frame's two lines.
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], "Deep");
  EXPECT_EQ(l[1], "\t\texceptiontest::recurse(int, std::shared_ptr<quillmere::exception::Exception const>&)");
}

TEST(Exception, NestedExceptionKeepsTheForm) {
  error e = exception::New("Outer", exception::New("Inner", NewError("partial message")));
  std::vector<std::string> def = lines(formatted(e, 'v', false));
  // Outer code, one entry, inner code, one entry, inner's inner, the empty line that
  // closes the inner value.
  ASSERT_EQ(def.size(), 8u) << formatted(e, 'v', false);
  EXPECT_EQ(def[0], "Outer");
  EXPECT_EQ(def[3], "Inner");
  EXPECT_EQ(def[6], "partial message");
  EXPECT_EQ(def[7], "");
}

TEST(Exception, UnknownFramesAndDataAreWritten) {
  // Frames with no symbol print as unknown and unknown:0. Data entries print sorted by key in one
  // line before the frames.
  auto frames = std::make_shared<const exception::stack>(exception::stack{0x10, 0x20});
  auto data = std::make_shared<const exception::Data>(exception::Data{{"b", "2"}, {"a", "1"}});
  exception::exceptionImpl e("Code", NewError("inner"), frames, data);
  std::string def;
  e.Format(def, 'v', false);
  EXPECT_EQ(def, "Code\n\tdata-{a:1 b:2}\n\t\tunknown\n\tunknown:0\ninner\n");
  std::string detailed;
  e.Format(detailed, 'v', true);
  EXPECT_EQ(detailed, "Code\n\tdata-{a:1 b:2}\n\t\tunknown\n\tunknown:0\n\t\tunknown\n\tunknown:0\ninner\n");
  ASSERT_NE(e.GetData(), nullptr);
  EXPECT_EQ(e.GetData()->at("a"), "1");

  // With an empty stack and no inner error or data, only the code line is written.
  exception::exceptionImpl empty("Code", nullptr, std::make_shared<const exception::stack>(), nullptr);
  std::string out;
  empty.Format(out, 'v', true);
  EXPECT_EQ(out, "Code\n");
}

TEST(Exception, PrintfVerbsUseTheHook) {
  error e = makeInHelper(NewError("end of stream"));
  // Sprintf routes %v and %+v to Format, and Detailed returns the same text as %+v.
  std::string def = quillmere::format::Sprintf("%v", e);
  std::string detailed = quillmere::format::Sprintf("%+v", e);
  EXPECT_EQ(countEntries(def), 1u);
  EXPECT_GT(countEntries(detailed), 1u);
  EXPECT_EQ(def.rfind("ErrScriptingMsgListener\n\t\texceptiontest::makeInHelper", 0), 0u) << def;
  EXPECT_EQ(e->Detailed(), detailed);
}

}  // namespace exceptiontest

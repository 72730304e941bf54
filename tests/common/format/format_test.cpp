/*
 * Checks Sprintf verb by verb on built-in values, on a user type through formatValue and Record,
 * and on error values through ErrorValue. It then confirms that argument and verb mismatches are
 * written into the output as markers instead of failing.
 */
#include "common/format/format.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillmere::format {
namespace {

// A value with its own %v / %+v forms.
struct Point {
  int x;
  std::string label;
};
// Record lists fields space-separated inside braces and puts each name and a colon in front only
// when plus is set: {3 a b} versus {X:3 Label:a b}.
void formatValue(std::string& out, const Point& p, bool plus) { Record(out, plus).Field("X", p.x).Field("Label", p.label); }

// An error whose %s and %v forms differ, like an error with a code.
class codedError final : public ErrorValue {
 public:
  std::string Error() const override { return "CODE"; }
  void Format(std::string& out, char verb, bool plus) const override {
    out += verb == 's' ? "CODE\n" : (plus ? "CODE detailed" : "CODE default");
  }
};

TEST(Sprintf, Verbs) {
  const Point p{3, "a b"};
  const error plain = NewError("boom");
  const error coded = std::make_shared<codedError>();
  const std::vector<std::string> list{"x", "y"};
  const std::optional<int> none;
  EXPECT_EQ(Sprintf("%s|%d|%v", std::string("txt"), 42, true), "txt|42|true");
  EXPECT_EQ(Sprintf("%v / %+v", p, p), "{3 a b} / {X:3 Label:a b}");
  EXPECT_EQ(Sprintf("%v %s %+v", plain, plain, plain), "boom boom boom");
  // %s on an ErrorValue goes through Format with verb 's' rather than Error(), so the newline that
  // Format adds shows up in the output.
  EXPECT_EQ(Sprintf("[%s][%v][%+v]", coded, coded, coded), "[CODE\n][CODE default][CODE detailed]");
  EXPECT_EQ(Sprintf("%v", error()), "<nil>");
  EXPECT_EQ(Sprintf("%v %v", list, none), "[x y] <nil>");
  EXPECT_EQ(Sprintf("%x %x", std::string("\x01\xff"), 255), "01ff ff");
  EXPECT_EQ(Sprintf("100%% %d", -7), "100% -7");
  // The smallest 64-bit value is written with all nineteen digits and its sign.
  EXPECT_EQ(Sprintf("%d", -9223372036854775807LL - 1), "-9223372036854775808");
  EXPECT_EQ(Sprintf("%v", 1.5), "1.5");
}

// A verb with no argument becomes %!v(MISSING). Leftover arguments are listed comma-separated
// inside %!(EXTRA ...). A type mismatch shows the value inside %!d(...). A lone trailing % becomes
// %!(NOVERB).
TEST(Sprintf, MismatchesAreMarkedNotFatal) {
  EXPECT_EQ(Sprintf("a=%v b=%v", 1), "a=1 b=%!v(MISSING)");
  EXPECT_EQ(Sprintf("x", 1, "two"), "x%!(EXTRA 1, two)");
  EXPECT_EQ(Sprintf("%d", std::string("t")), "%!d(t)");
  EXPECT_EQ(Sprintf("%q", 5), "%!q(5)");
  EXPECT_EQ(Sprintf("end%"), "end%!(NOVERB)");
}

}  // namespace
}  // namespace quillmere::format

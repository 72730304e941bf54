#include "common/textutil/fold.h"

#include <gtest/gtest.h>

namespace quillmere::textutil {
namespace {

TEST(Fold, AsciiLettersOnly) {
  EXPECT_TRUE(EqualFold("ExecutionID", "executionid"));
  EXPECT_TRUE(EqualFold("", ""));
  EXPECT_FALSE(EqualFold("bash", "bas"));
  EXPECT_FALSE(EqualFold("a-b", "a_b"));
  // Non-ASCII bytes are not folded: "É" (C3 89) and "é" (C3 A9) differ.
  EXPECT_FALSE(EqualFold("\xc3\x89", "\xc3\xa9"));
  EXPECT_EQ(ToLower("PowerShell 7\xc3\x89"), "powershell 7\xc3\x89");
}

}  // namespace
}  // namespace quillmere::textutil

/*
 * Checks plain error texts, that SysError adds its prefix and a colon only when the prefix is not
 * empty, and that ErrorText prints <nil> for nullptr.
 */
#include "common/errors/error.h"

#include <errno.h>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(Errors, TextsAndSystemErrors) {
  EXPECT_EQ(NewError("x")->Error(), "x");
  EXPECT_EQ(NewError("x")->Detailed(), "x");
  EXPECT_EQ(SysError("open a", ENOENT)->Error(), "open a: No such file or directory");
  EXPECT_EQ(SysError("", EACCES)->Error(), "Permission denied");
  EXPECT_EQ(ErrorText(nullptr), "<nil>");
}

}  // namespace
}  // namespace quillmere

#include "core/strings.h"

#include <gtest/gtest.h>

TEST(StrCaseCmp, OrdersLikeUpperCaseFolding) {
    EXPECT_EQ(strcasecmp("abc", "ABC"), 0);
    EXPECT_LT(strcasecmp("abc", "abd"), 0);
    EXPECT_GT(strcasecmp("abd", "ABC"), 0);
    EXPECT_LT(strcasecmp("ab", "abc"), 0);
    EXPECT_EQ(strcasecmp("", ""), 0);
    EXPECT_GT(strcasecmp("A_", "AB"), 0);
}

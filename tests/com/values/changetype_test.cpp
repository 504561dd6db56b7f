#include <gtest/gtest.h>

#include "com/com.h"

TEST(ChangeType, TextToNumberMustBeWhole)
{
    _variant_t v(u"12x");
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(out.vt, VT_EMPTY);
}

#include "support/TanhAccuracy.h"

#include <gtest/gtest.h>

#include <random>

// The saturation's tanh within one ulp of the correctly rounded tanh, odd to the bit, and the
// same bits in its AVX2 build: on about four million floats, 4096 quadruples from each of the
// 255 binades of finite floats (the subnormals included) and their negatives. The check over
// every float is the palnor_tanh_check benchmark.
TEST (Tanh, withinOneUlpOnASampleOfEveryBinade)
{
    std::mt19937 random (20261213);
    testing_support::TanhTally tally;
    for (std::uint32_t exponent = 0; exponent < 255; ++exponent)
        for (int i = 0; i < 4096; ++i)
            testing_support::checkTanhFrom ((exponent << 23) | (std::uint32_t) (random() & 0x7ffffcu), tally);

    EXPECT_EQ (tally.checked, 2u * 4u * 4096u * 255u);
    EXPECT_EQ (tally.beyondOneUlp, 0u) << "largest error " << tally.worstUlps << " ulp at " << tally.worstInput;
    EXPECT_EQ (tally.avx2Differs, 0u);
    EXPECT_LT (tally.worstUlps, 1.0);
}

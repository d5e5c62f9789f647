#pragma once

#include <cstdint>

namespace testing_support
{
    // How the saturation's tanh compares with the correctly rounded tanh over the floats checked.
    struct TanhTally
    {
        double worstUlps = 0.0;
        float worstInput = 0.0f;
        std::uint64_t checked = 0, notCorrectlyRounded = 0, beyondOneUlp = 0, avx2Differs = 0;

        void add (const TanhTally&);
    };

    // Whether the processor runs AVX2 code; the eight-lane build is compared only where it does.
    bool tanhCheckHasAvx2();

    // Checks the four consecutive floats from the positive float `bits` on, and their negatives:
    // each result must be the correctly rounded float or one of its two neighbours, each negative
    // input must give exactly the negated result of its positive twin, and the AVX2 build must give
    // the baseline's bits. Non-finite inputs are compared between builds only.
    void checkTanhFrom (std::uint32_t bits, TanhTally&);
}

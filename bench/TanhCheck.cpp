#include "support/TanhAccuracy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// Checks the saturation's tanh against the correctly rounded tanh for every finite float: the
// result must be the correctly rounded float or one of its two neighbours (see
// tests/support/TanhAccuracy.h, which the test suite runs on a sample of every binade). Prints
// the largest error in ulps against the reference, where it occurs, and how many results are not
// the correctly rounded one. On a processor with AVX2 it also checks that the limiter's AVX2
// build of the tanh, eight lanes at a time, gives the baseline's bits for every float, the
// non-finite ones included. Not a unit test: it takes minutes. Usage: palnor_tanh_check [threads]

int main (int argc, char** argv)
{
    const auto numThreads = argc > 1 ? std::max (1, std::atoi (argv[1])) : 2;
    std::vector<testing_support::TanhTally> tallies ((size_t) numThreads);
    std::vector<std::thread> threads;
    // Interleaved slices, so that every thread gets cheap and dear inputs alike.
    constexpr std::uint32_t slice = 1u << 20;
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([t, numThreads, &tallies]
        {
            for (std::uint64_t start = (std::uint64_t) t * slice; start < (1ull << 31); start += (std::uint64_t) numThreads * slice)
                for (auto bits = start; bits < start + slice; bits += 4)
                    testing_support::checkTanhFrom ((std::uint32_t) bits, tallies[(size_t) t]);
        });
    for (auto& thread : threads)
        thread.join();

    testing_support::TanhTally total;
    for (const auto& tally : tallies)
        total.add (tally);

    std::printf ("finite floats checked:            %llu\n", (unsigned long long) total.checked);
    std::printf ("largest error:                    %.4f ulp at x = %a (%.9g)\n", total.worstUlps, (double) total.worstInput, (double) total.worstInput);
    std::printf ("not the correctly rounded float:  %llu\n", (unsigned long long) total.notCorrectlyRounded);
    std::printf ("more than 1 ulp from it:          %llu\n", (unsigned long long) total.beyondOneUlp);
    if (testing_support::tanhCheckHasAvx2())
        std::printf ("AVX2 build differs from baseline: %llu\n", (unsigned long long) total.avx2Differs);
    else
        std::printf ("AVX2 build not checked: this processor has no AVX2\n");
    return total.beyondOneUlp == 0 && total.avx2Differs == 0 ? 0 : 1;
}

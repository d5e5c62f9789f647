// The search for the threshold that reaches a loudness target, on loudness curves with the
// shapes renders give: one LU per dB while little is limited, flatter under heavy limiting,
// steps where a saturation curve makes the output jump, and targets beyond either end.

#include "cli/ThresholdSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <functional>

namespace
{
    struct Curve
    {
        const char* name;
        std::function<double (float threshold)> loudness;
    };

    // An input at -20 LUFS: unlimited, the output is -20 - threshold; below -5 dB the limiter
    // holds it back to a fifth of that.
    double limitedAbove (float threshold)
    {
        const auto unlimited = -20.0 - threshold;
        return threshold > -5.0f ? unlimited : -15.0 + 0.2 * (-5.0 - threshold);
    }
}

TEST (ProcessThresholdSearch, reachesEveryReachableTargetOnTheGridInAFewRenders)
{
    const Curve curves[] = {
        { "unlimited", [] (float t) { return -20.0 - t; } },
        { "limited", limitedAbove },
        { "nearly flat", [] (float t) { return -12.0 - 0.05 * t; } },
    };

    const ThresholdSearch search;
    for (const auto& curve : curves)
    {
        for (const auto target : { -9.0, -12.0, -13.43, -15.0, -20.0, -24.9 })
        {
            SCOPED_TRACE (std::string (curve.name) + " to " + std::to_string (target));
            const auto lowest = curve.loudness (6.0f), highest = curve.loudness (-15.0f);
            if (target < lowest - 0.1 || target > highest + 0.1)
                continue;

            // A first guess as the command makes it, right only where nothing is limited.
            const auto result = search.find (target, (float) (-20.0 - target), curve.loudness);
            EXPECT_TRUE (result.reached);
            EXPECT_NEAR (result.loudness, target, 0.1);
            EXPECT_DOUBLE_EQ (result.loudness, curve.loudness (result.threshold));
            EXPECT_NEAR (std::remainder (result.threshold, 0.1f), 0.0, 1.0e-4) << "on the 0.1 dB grid: " << result.threshold;
            EXPECT_GE (result.threshold, -15.0f);
            EXPECT_LE (result.threshold, 6.0f);
            EXPECT_LE (result.renders, 8);
        }
    }
}

TEST (ProcessThresholdSearch, aTargetBeyondTheRangeOrInAGapIsMissedWithTheClosestRender)
{
    const ThresholdSearch search;
    struct Case { double target; float expectedThreshold; };
    // -20 - t spans -26 (at +6 dB) to -5 (at -15 dB); the step jumps from -13.5 at -6.5 dB to
    // -12.5 at -6.6 dB.
    const auto stepped = [] (float t) { return t > -6.55f ? -20.0 - t : -12.5 + 0.2 * (-6.6 - t); };
    for (const auto& [target, curve, expected] : { std::tuple { -30.0, std::function<double (float)> ([] (float t) { return -20.0 - t; }), 6.0f },
                                                   std::tuple { -2.0, std::function<double (float)> ([] (float t) { return -20.0 - t; }), -15.0f },
                                                   std::tuple { -13.1, std::function<double (float)> (stepped), -6.5f } })
    {
        SCOPED_TRACE (target);
        const auto result = search.find (target, 0.0f, curve);
        EXPECT_FALSE (result.reached);
        EXPECT_NEAR (result.threshold, expected, 0.05f);
        EXPECT_GT (std::abs (result.loudness - target), 0.1);
        EXPECT_LE (result.renders, 12);
    }
}

#include "cli/ThresholdSearch.h"

#include <cmath>
#include <map>

ThresholdSearch::Result ThresholdSearch::find (double target, float firstGuess,
                                               const std::function<double (float)>& loudnessAt) const
{
    const auto lastIndex = (int) std::lround ((maximum - minimum) / step);
    const auto thresholdAt = [this] (int index) { return minimum + (float) index * step; };
    const auto clampIndex = [lastIndex] (double index) { return (int) std::lround (std::fmin (std::fmax (index, 0.0), (double) lastIndex)); };

    // Distance from the target (positive: too loud) by grid index.
    std::map<int, double> measured;
    Result result;
    const auto measure = [&] (int index)
    {
        if (measured.count (index) == 0)
        {
            measured[index] = loudnessAt (thresholdAt (index)) - target;
            ++result.renders;
        }
        return measured[index];
    };

    // The last index known too loud and the first known too quiet.
    int tooLoud = -1, tooQuiet = lastIndex + 1;
    int index = clampIndex ((firstGuess - minimum) / step);
    int previousIndex = -1;

    for (int round = 0; round < 24; ++round)
    {
        const auto error = measure (index);
        if (std::abs (error) <= goodEnough)
            break;
        if (error > 0.0)
            tooLoud = std::max (tooLoud, index);
        else
            tooQuiet = std::min (tooQuiet, index);

        // Secant through the last two renders; before there are two, or where they disagree with
        // the direction of the slope, the unlimited slope of -1 LU per dB.
        auto slopePerIndex = -(double) step;
        if (previousIndex >= 0 && previousIndex != index)
        {
            const auto secant = (error - measured[previousIndex]) / (double) (index - previousIndex);
            if (secant < -1.0e-4)
                slopePerIndex = secant;
        }
        auto next = clampIndex ((double) index - error / slopePerIndex);

        // Inside what is known; halfway where the secant leaves it or repeats itself.
        if (next <= tooLoud || next >= tooQuiet || measured.count (next) != 0)
        {
            if (tooQuiet - tooLoud <= 1)
                break; // neighbours on the grid: nothing in between to try
            if (tooLoud < 0 || tooQuiet > lastIndex)
            {
                // Unbounded on one side: go to the end of the range (once).
                next = tooLoud < 0 ? 0 : lastIndex;
                if (measured.count (next) != 0)
                    break;
            }
            else
            {
                next = (tooLoud + tooQuiet) / 2;
            }
        }
        previousIndex = index;
        index = next;
    }

    auto best = measured.begin();
    for (auto it = measured.begin(); it != measured.end(); ++it)
        if (std::abs (it->second) < std::abs (best->second))
            best = it;

    result.threshold = thresholdAt (best->first);
    result.loudness = best->second + target;
    result.reached = std::abs (best->second) <= tolerance;
    return result;
}

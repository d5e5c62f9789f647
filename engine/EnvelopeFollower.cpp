#include "engine/EnvelopeFollower.h"

#include <cmath>

float EnvelopeFollower::releaseCoefficientFor (float releaseMs) noexcept
{
    // Falls by 40 dB (to 1 %) in releaseMs at the reference rate.
    return (float) std::pow (0.01, 1.0 / (referenceRate * (double) releaseMs * 0.001));
}

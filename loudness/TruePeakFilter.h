#pragma once

// The interpolation filter that reads a signal between its samples, for the true-peak meter and
// the limiter's true-peak stage alike, so that what the stage holds is what the meter reads.
//
// The standard's own filter (ITU-R BS.1770-4 Annex 2, 4 x 12 taps) is its minimum: it droops by
// 0.3 dB at a sixth of the rate, so it reads programme up to about a tenth of a dB low, the
// unsafe direction for a delivery check, and it barely sees what lies above 0.4 of the rate,
// where a limited noise or a clipped master keeps much of its energy. This one is a 160-tap
// windowed sinc (Kaiser, beta 5, cut off at half the input rate) split into the same four
// phases of 40 taps: each phase is flat within 0.01 dB up to a quarter of the rate, 0.015 dB up
// to 0.4 of it and 0.03 dB up to 0.45.
//
// Phase p, applied as the sum of taps[p][k] * x[n - k], gives the signal at
// n - delay + (2p + 1) / 8: at 1/8, 3/8, 5/8 and 7/8 of a sample, never on a sample itself.
// Each phase is another's mirror image and its taps sum to 1 (within float rounding), so a
// constant passes unchanged.
namespace TruePeakFilter
{
    inline constexpr int numPhases = 4;
    inline constexpr int tapsPerPhase = 40;
    inline constexpr int delay = 20; // samples, to the sample just before the phases' points

    // clang-format off
    inline constexpr float taps[numPhases][tapsPerPhase] = {
        {
           -0.000225043242f,   0.000406097645f,   -0.00065117655f,   0.000972688694f,   -0.00138450428f,
             0.00190232036f,   -0.00254426237f,    0.00333185679f,   -0.00429159695f,    0.00545748191f,
            -0.00687521067f,    0.00860932306f,     -0.010755884f,     0.0134663242f,    -0.0169956866f,
              0.0218102695f,    -0.0288618887f,     0.0404343485f,    -0.0636982274f,       0.13864024f,
               0.974607597f,     -0.107526543f,     0.0558860229f,    -0.0368822847f,     0.0268023181f,
             -0.0204468431f,     0.0160163128f,    -0.0127243658f,     0.0101735694f,   -0.00814158786f,
             0.00649405307f,   -0.00514443864f,      0.004033824f,   -0.00311995877f,    0.00237103303f,
            -0.00176198656f,    0.00127226184f,  -0.000884414262f,   0.000583248826f,  -0.000355287886f },
        {
           -0.000639788625f,    0.00111302981f,   -0.00174807681f,    0.00257571757f,   -0.00363044927f,
             0.00495148023f,   -0.00658436977f,    0.00858367396f,    -0.0110172076f,     0.0139729801f,
             -0.0175707269f,     0.0219817287f,    -0.0274644658f,     0.0344327575f,    -0.0435967032f,
              0.0562864681f,    -0.0753118089f,      0.107785729f,     -0.178372757f,      0.469716807f,
               0.783969046f,     -0.211702246f,       0.11998247f,    -0.0817059729f,     0.0602823779f,
             -0.0463647348f,     0.0364802979f,    -0.0290461548f,     0.0232391555f,    -0.0185889979f,
              0.0148066229f,    -0.0117031708f,    0.00914832388f,   -0.00704746366f,    0.00532851432f,
            -0.00393408637f,    0.00281666955f,   -0.00193565315f,     0.0012554763f,  -0.000744492385f },
        {
           -0.000744492385f,     0.0012554763f,   -0.00193565315f,    0.00281666955f,   -0.00393408637f,
             0.00532851432f,   -0.00704746366f,    0.00914832388f,    -0.0117031708f,     0.0148066229f,
             -0.0185889979f,     0.0232391555f,    -0.0290461548f,     0.0364802979f,    -0.0463647348f,
              0.0602823779f,    -0.0817059729f,       0.11998247f,     -0.211702246f,      0.783969046f,
               0.469716807f,     -0.178372757f,      0.107785729f,    -0.0753118089f,     0.0562864681f,
             -0.0435967032f,     0.0344327575f,    -0.0274644658f,     0.0219817287f,    -0.0175707269f,
              0.0139729801f,    -0.0110172076f,    0.00858367396f,   -0.00658436977f,    0.00495148023f,
            -0.00363044927f,    0.00257571757f,   -0.00174807681f,    0.00111302981f,  -0.000639788625f },
        {
           -0.000355287886f,   0.000583248826f,  -0.000884414262f,    0.00127226184f,   -0.00176198656f,
             0.00237103303f,   -0.00311995877f,      0.004033824f,   -0.00514443864f,    0.00649405307f,
            -0.00814158786f,     0.0101735694f,    -0.0127243658f,     0.0160163128f,    -0.0204468431f,
              0.0268023181f,    -0.0368822847f,     0.0558860229f,     -0.107526543f,      0.974607597f,
                0.13864024f,    -0.0636982274f,     0.0404343485f,    -0.0288618887f,     0.0218102695f,
             -0.0169956866f,     0.0134663242f,     -0.010755884f,    0.00860932306f,   -0.00687521067f,
             0.00545748191f,   -0.00429159695f,    0.00333185679f,   -0.00254426237f,    0.00190232036f,
            -0.00138450428f,   0.000972688694f,   -0.00065117655f,   0.000406097645f,  -0.000225043242f },
    };
    // clang-format on
}

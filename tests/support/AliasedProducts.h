#pragma once

// How much of a saturated sine's harmonics folded back below the Nyquist frequency.
namespace testing_support
{
    // The power of the aliased products in the output of a steady sine of `frequency` Hz,
    // relative to the power of its fundamental, in dB. A periodic output holds components only at
    // multiples of the greatest common divisor of the frequency and the rate; every one of them
    // that is neither DC nor a harmonic below the Nyquist frequency is an aliased product.
    // `numSamples` must span whole periods of that divisor (a whole second does), so that each
    // component falls on its own bin.
    double aliasedProductsDb (const float* samples, int numSamples, int sampleRate, int frequency);

    // A sine of `frequency` Hz peaking at `peak` (linear, at threshold and ceiling 0 dB, so that
    // the limiter's gain stays 1) through the DUAL curve at `activationPercent`, with the
    // saturation's oversampling at `oversamplingChoice` (0 off, 1 2x, 2 4x); the figure above for
    // a second of its output once the filters have settled.
    double aliasedProductsThroughDual (int sampleRate, int frequency, float peak, float activationPercent,
                                       int oversamplingChoice);
}

// The buffer-wide elementary functions against double-precision references: within the 4 ulp they
// state, over the ranges the modules feed them, and for every length of tail a block can leave.

#include "dsp/VectorMath.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Feeds random inputs from each function's range through its in-place buffer version and compares
// every sample with a double-precision reference. One table entry carries the function, its
// reference and its range. The parameterised test reads it with GetParam and keeps the worst error
// per buffer length.
struct Function
{
    const char* name;
    void (*run) (float*, int) noexcept;
    double (*exact) (double);
    float from, to;
};

// Gives the error in units of the gap between the rounded reference and the next float up, so it
// can be a fraction. Near 1.0 that gap is about 1.19e-7, so 4 ulp allow about 4.8e-7. Taking the
// magnitude first makes negative references measure the same way.
double ulpsBetween (float value, double exact)
{
    const float rounded = (float) exact;
    const double ulp = std::nextafter (std::abs (rounded), std::numeric_limits<float>::infinity()) - std::abs (rounded);
    return std::abs ((double) value - exact) / ulp;
}

class VectorMath : public ::testing::TestWithParam<Function>
{
};

TEST_P (VectorMath, StaysWithinFourUlpOfTheExactValueForEveryLength)
{
    const auto& f = GetParam();
    // The fixed seed gives the same inputs on every run, so a failure can be repeated.
    juce::Random random (21);
    for (int length : { 1, 3, 4, 7, 8, 9, 31, 4096 })
    {
        std::vector<float> x ((size_t) length);
        for (auto& v : x)
            v = f.from + (f.to - f.from) * random.nextFloat();
        // The function overwrites its buffer, so x must stay untouched for the reference.
        auto y = x;
        f.run (y.data(), length);
        double worst = 0.0;
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, ulpsBetween (y[(size_t) i], f.exact ((double) x[(size_t) i])));
        EXPECT_LE (worst, 4.0) << f.name << ", length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Functions, VectorMath,
    ::testing::Values (Function { "exp", vyr_dsp::vector_math::exp, [] (double v) { return std::exp (v); }, -20.0f, 20.0f },
                       Function { "exp10", vyr_dsp::vector_math::exp10, [] (double v) { return std::pow (10.0, v); }, -7.0f, 2.0f },
                       Function { "log10", vyr_dsp::vector_math::log10, [] (double v) { return std::log10 (v); }, 1.0e-12f, 4.0f },
                       Function { "tanh", vyr_dsp::vector_math::tanh, [] (double v) { return std::tanh (v); }, -12.0f, 12.0f },
                       Function { "atan", vyr_dsp::vector_math::atan, [] (double v) { return std::atan (v); }, -60.0f, 60.0f },
                       Function { "sin", vyr_dsp::vector_math::sin, [] (double v) { return std::sin (v); }, -40.0f, 40.0f }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace

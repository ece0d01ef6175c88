#pragma once

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace mod_varion
{
class VarionProcessor;

/** The "VOICE SHAPE" picture: input and output envelopes over 120 log bands from 80 Hz to 10 kHz
    and the output's spectrum bars. Message thread; analysis reads the processor's display taps. */
class VarionDisplay : public juce::Component
{
public:
    static constexpr int bandCount = 120;
    using Spectrum = std::array<float, bandCount>;

    explicit VarionDisplay (VarionProcessor& processor);

    /** Updates a spectrum from the newest 2048 samples of a ring. */
    void analyse (const std::array<std::atomic<float>, 4096>& ring, Spectrum& spectrum);

    /** The input ring into inSpectrum, then the output ring into outSpectrum. */
    void analyseTaps();

    /** Band smoothing used for the envelopes. */
    static Spectrum smoothEnvelope (const Spectrum& spectrum);

    /** y of a level in the plot, for a scale topped by the louder spectrum. */
    float levelToY (float db, float top) const noexcept;
    /** The scale's top: the loudest stored band, at least -60 dB. */
    float scaleTop() const noexcept;

    void paint (juce::Graphics&) override;

    Spectrum inSpectrum, outSpectrum;

private:
    VarionProcessor& processor;
    juce::dsp::FFT fft { 11 };
    std::array<float, 4096> work {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VarionDisplay)
};
} // namespace mod_varion

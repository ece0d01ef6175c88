/*
 * Shared helpers for the Cadra tests that build a prepared tuner and read or write its parameters
 * in plain units. Values go through the host's normalised 0 to 1 range in both directions, so a
 * value read back may carry float rounding. Note switches change with key or scale once
 * handlePendingChanges has run.
 */
#pragma once

#include "modules/intonacadra/CadraProcessor.h"
#include "tests/modules/intonapro/TunerProcessorHelpers.h"
#include "tests/dsp/PitchTestHelpers.h"

#include <memory>

namespace cadra_test
{
using mod_intonacadra::VyrIntonaAudioProcessor;
using intonapro_test::dualMono;
using intonapro_test::runTuner;
using intonapro_test::Stereo;

/** Sets a parameter by its plain value, as a host would. */
inline void setPlain (VyrIntonaAudioProcessor& tuner, const juce::String& id, float plain)
{
    auto* parameter = tuner.parameters.getParameter (id);
    // getParameter returns null for an unknown id. The check exists in debug builds, so ids must
    // be spelled exactly.
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float getPlain (VyrIntonaAudioProcessor& tuner, const juce::String& id)
{
    auto* parameter = tuner.parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// Packs n0 to n11 into bits 0 to 11. With just C, E and G on, the result is 1 + 16 + 128 = 145.
inline int noteMaskOf (VyrIntonaAudioProcessor& tuner)
{
    int mask = 0;
    for (int i = 0; i < 12; ++i)
        if (getPlain (tuner, "n" + juce::String (i)) > 0.5f)
            mask |= 1 << i;
    return mask;
}

inline std::unique_ptr<VyrIntonaAudioProcessor> makeTuner (double fs = 48000.0, int blockSize = 512)
{
    auto tuner = std::make_unique<VyrIntonaAudioProcessor>();
    // JUCE keeps the rate and block size that getSampleRate and getBlockSize return apart from
    // prepareToPlay, so both calls are needed, as in a host.
    tuner->setRateAndBufferSizeDetails (fs, blockSize);
    tuner->prepareToPlay (fs, blockSize);
    return tuner;
}

/** Key and scale set as a host would, with the note switches following at the update. */
inline void setKeyAndScale (VyrIntonaAudioProcessor& tuner, int key, int scale)
{
    setPlain (tuner, "key", (float) key);
    setPlain (tuner, "scale", (float) scale);
    // One update after both values, so the switches are written for the final pair.
    tuner.handlePendingChanges();
}

// Note 69 is 440 Hz and 12 notes double it, so note 57 gives 220 Hz.
inline double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
} // namespace cadra_test

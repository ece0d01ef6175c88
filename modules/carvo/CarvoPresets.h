#pragma once

#include "kit/PresetManager.h"

#include <vector>

namespace mod_carvo
{
/** One band of a factory preset. */
struct PresetBand
{
    int type = 0;
    float frequencyHz = 1000.0f;
    float gainDb = 0.0f;
    float q = 1.0f;
    int slopeDbPerOct = 12;
    int dynamicMode = 0; // 0 static, 1 dynamic with automatic threshold, 2 with manual threshold
    float rangeDb = 0.0f;
    float thresholdDb = -30.0f;
    int placement = 0;
    float attackMs = 5.0f;
    float releaseMs = 80.0f;
};

/** The records as bands 1, 2, 3 ... and the auto-gain switch. */
vyr::FactoryPreset makeFactoryPreset (const juce::String& name, const std::vector<PresetBand>& bands, bool autoGain);

/** The 23 factory presets in program order. */
std::vector<vyr::FactoryPreset> createFactoryPresets();
} // namespace mod_carvo

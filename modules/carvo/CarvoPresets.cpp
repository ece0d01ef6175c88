/*
 * Turns short band descriptions into factory presets, which are lists of parameter IDs with
 * values. The small builder functions return a PresetBand by value, and dynAuto, dynManual and
 * placed take such a record and return a changed one, so calls can be nested. makeFactoryPreset
 * then writes each record out under the IDs of the band at its position in the list. Values are in
 * the parameters' own units, such as Hz, dB and ms, or a choice index, and are not normalised to
 * 0..1.
 */
#include "modules/carvo/CarvoPresets.h"

#include "modules/carvo/BandModel.h"
#include "modules/carvo/CarvoParameters.h"

namespace mod_carvo
{
// A static band yields 7 entries, a dynamic one 13, and auto gain adds one at the end: Vocal
// Starter, with six bands of which one is dynamic, has 5 · 7 + 13 + 1 = 49. The list must not
// exceed the 24 bands of the layout, as IDs after b24 name no parameter.
vyr::FactoryPreset makeFactoryPreset (const juce::String& name, const std::vector<PresetBand>& bands, bool autoGain)
{
    vyr::FactoryPreset preset { name, {} };
    auto& v = preset.values;
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& b = bands[i];
        const auto id = [i] (const char* suffix) { return bandParamId ((int) i, suffix); };
        v.push_back ({ id ("on"), 1.0f });
        v.push_back ({ id ("type"), (float) b.type });
        v.push_back ({ id ("freq"), b.frequencyHz });
        v.push_back ({ id ("gain"), b.gainDb });
        v.push_back ({ id ("q"), b.q });
        // Finds the first slope index that reaches the requested dB/oct. The loop stops at 7, so a
        // request that no earlier step reaches ends on the last index instead of running past it.
        int slope = 0;
        while (slope < 7 && slopeDbPerOct (slope) < b.slopeDbPerOct)
            ++slope;
        v.push_back ({ id ("slope"), (float) slope });
        v.push_back ({ id ("st"), (float) b.placement });
        // A static band gets no dynamics entries at all, not even dyn = 0. Mode 1 still writes the
        // threshold but sets dauto to 1 beside it; mode 2 sets dauto to 0.
        if (b.dynamicMode > 0)
        {
            v.push_back ({ id ("dyn"), 1.0f });
            v.push_back ({ id ("drng"), b.rangeDb });
            v.push_back ({ id ("dthr"), b.thresholdDb });
            v.push_back ({ id ("dauto"), b.dynamicMode == 1 ? 1.0f : 0.0f });
            v.push_back ({ id ("datk"), b.attackMs });
            v.push_back ({ id ("drel"), b.releaseMs });
        }
    }
    v.push_back ({ "autogain", autoGain ? 1.0f : 0.0f });
    return preset;
}

namespace
{
// The type numbers are positions in the layout's type list, here 0 to 4 and 7. The cuts leave
// gainDb at 0, and the other builders leave the slope at 12 dB/oct, which is still written out.
PresetBand cutLow (float f, int slope = 12) { PresetBand b; b.type = 3; b.frequencyHz = f; b.q = 0.71f; b.slopeDbPerOct = slope; return b; }
PresetBand cutHigh (float f, int slope = 12) { PresetBand b; b.type = 4; b.frequencyHz = f; b.q = 0.71f; b.slopeDbPerOct = slope; return b; }
PresetBand peak (float f, float gain, float q) { PresetBand b; b.type = 0; b.frequencyHz = f; b.gainDb = gain; b.q = q; return b; }
PresetBand shelfLow (float f, float gain) { PresetBand b; b.type = 1; b.frequencyHz = f; b.gainDb = gain; b.q = 0.71f; return b; }
PresetBand shelfHigh (float f, float gain) { PresetBand b; b.type = 2; b.frequencyHz = f; b.gainDb = gain; b.q = 0.71f; return b; }
PresetBand tilt (float f, float gain) { PresetBand b; b.type = 7; b.frequencyHz = f; b.gainDb = gain; b.q = 0.71f; return b; }

// Takes a copy, so the shape stays as built: dynAuto (peak (6800, 0, 3), -4) is a bell at 6800 Hz
// with 0 dB of gain and a range of -4 dB. Threshold, attack and release keep the record's -30 dB,
// 5 ms and 80 ms.
PresetBand dynAuto (PresetBand b, float range) { b.dynamicMode = 1; b.rangeDb = range; return b; }
// After the band come range, threshold, attack and release: -6, -34, 1, 60 means a -6 dB range, a
// -34 dB threshold, 1 ms and 60 ms. Range and threshold are both plain floats in dB, so swapping
// them would still compile.
PresetBand dynManual (PresetBand b, float range, float threshold, float attack = 5.0f, float release = 80.0f)
{
    b.dynamicMode = 2;
    b.rangeDb = range;
    b.thresholdDb = threshold;
    b.attackMs = attack;
    b.releaseMs = release;
    return b;
}
PresetBand placed (PresetBand b, int placement) { b.placement = placement; return b; }
} // namespace

std::vector<vyr::FactoryPreset> createFactoryPresets()
{
    // The position in this list is the program index that getProgramName looks up, so inserting or
    // moving an entry renumbers others. Default has no bands and writes only autogain = 0; the
    // processor's constructor repeats its name as the starting preset name.
    return {
        makeFactoryPreset ("Default", {}, false),
        makeFactoryPreset ("Vocal Starter", { cutLow (80, 24), peak (250, -3.5f, 1), peak (520, -2.2f, 1.2f), peak (3200, 3.6f, 1.1f),
                                              dynAuto (peak (6800, 0, 3), -4), shelfHigh (11000, 3) }, true),
        makeFactoryPreset ("Rap Clarity", { cutLow (100, 24), peak (300, -3, 1.2f), peak (2500, 3, 1), dynAuto (peak (5500, 0, 4), -3),
                                            shelfHigh (10000, 2) }, true),
        makeFactoryPreset ("Pop Air", { cutLow (90, 24), peak (200, -2, 1), peak (4000, 2, 0.8f), shelfHigh (12000, 4.5f) }, true),
        makeFactoryPreset ("Warm R&B", { cutLow (70), shelfLow (150, 2), peak (400, -1.5f, 1), peak (3000, 1.5f, 1),
                                         dynAuto (peak (7500, 0, 3), -2.5f), shelfHigh (12000, 1.5f) }, true),
        makeFactoryPreset ("Podcast Voice", { cutLow (85, 24), peak (180, 1.5f, 0.9f), peak (350, -3, 1.4f), peak (3000, 2.5f, 1),
                                              cutHigh (16000) }, true),
        makeFactoryPreset ("De-Mud", { cutLow (80, 24), peak (250, -4, 1.4f), peak (450, -3, 1.8f) }, true),
        makeFactoryPreset ("Harsh Tamer", { dynAuto (peak (2800, 0, 3), -3), dynAuto (peak (4200, 0, 4), -3.5f),
                                            dynAuto (peak (7000, 0, 4), -4) }, false),
        makeFactoryPreset ("Radio Voice", { cutLow (120, 24), peak (250, -2, 1), peak (1800, 3, 0.8f), peak (5000, 2, 1),
                                            cutHigh (14000, 24) }, true),
        makeFactoryPreset ("Telephone", { cutLow (400, 48), cutHigh (3400, 48), peak (1500, 4, 1) }, true),
        makeFactoryPreset ("Male - Deep Voice", { cutLow (60, 18), peak (120, 1.5f, 0.9f), peak (300, -3, 1.3f), peak (3500, 2.5f, 0.9f),
                                                  dynAuto (peak (6500, 0, 3.5f), -3), shelfHigh (12000, 2) }, true),
        makeFactoryPreset ("Male - Rap / Trap", { cutLow (90, 36), peak (220, -2.5f, 1.2f), peak (450, -2, 1.6f), peak (2800, 3, 1),
                                                  dynAuto (peak (5200, 0, 4), -4), shelfHigh (11000, 3.5f) }, true),
        makeFactoryPreset ("Male - Reggaeton", { cutLow (100, 24), peak (250, -3, 1.1f), peak (1200, 1, 0.8f), peak (3200, 3, 1.1f),
                                                 dynAuto (peak (6000, 0, 3), -3.5f), shelfHigh (12500, 3) }, true),
        makeFactoryPreset ("Male - R&B Smooth", { cutLow (75, 24), shelfLow (140, 1.5f), peak (350, -2, 1.2f),
                                                  dynAuto (peak (2400, 0, 2.5f), -2.5f), peak (4500, 1.5f, 0.8f), shelfHigh (13000, 2.5f) }, true),
        makeFactoryPreset ("Female - Pop Bright", { cutLow (110, 24), peak (280, -2.5f, 1.1f), peak (1000, -1, 1.5f), peak (4500, 2.5f, 0.9f),
                                                    dynAuto (peak (7500, 0, 4), -3.5f), shelfHigh (13000, 4) }, true),
        makeFactoryPreset ("Female - R&B Silk", { cutLow (100, 24), peak (230, -2, 1), dynAuto (peak (3000, 0, 2.5f), -3),
                                                  peak (5000, 1.5f, 0.8f), shelfHigh (14000, 3.5f) }, true),
        makeFactoryPreset ("Female - Breathy Air", { cutLow (120, 24), peak (400, -2, 1.2f), tilt (1500, 2), shelfHigh (15000, 3) }, true),
        makeFactoryPreset ("Female - Belt Control", { cutLow (100, 24), dynManual (peak (1000, 0, 1.2f), -3, -22),
                                                      dynAuto (peak (2600, 0, 2.5f), -4), dynAuto (peak (3800, 0, 3), -3),
                                                      shelfHigh (11000, 2) }, true),
        makeFactoryPreset ("Backing Vocals (M/S)", { cutLow (150, 24), peak (300, -3, 1), placed (peak (2500, -2, 1), placeMid),
                                                     placed (shelfHigh (9000, 3), placeSide) }, true),
        makeFactoryPreset ("Choir / Group", { cutLow (120, 24), peak (400, -3, 0.8f), peak (2500, -1.5f, 1), shelfHigh (10000, 2.5f) }, true),
        makeFactoryPreset ("Ad-libs Lo-Fi Phone", { cutLow (500, 48), cutHigh (3800, 48), peak (1700, 5, 1.2f) }, true),
        makeFactoryPreset ("De-Esser (Dynamic)", { dynManual (shelfHigh (7000, 0), -6, -34, 1, 60) }, false),
        makeFactoryPreset ("Beat Pocket (Sidechain)", { cutLow (90, 24), dynManual (peak (3000, 0, 1), -3, -36, 10, 150) }, true),
    };
}
} // namespace mod_carvo

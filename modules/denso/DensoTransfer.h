#pragma once

#include "modules/denso/DensoEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace mod_denso
{
/** The TRANSFER panel: the static input-to-output curve over a -60..0 dB grid, the gate's
    region, threshold and badge, the compressor threshold and a ball where the signal sits. */
class DensoTransfer : public juce::Component
{
public:
    DensoTransfer();

    /** Stores the state and repaints, unless nothing moved past its threshold. */
    void setState (const DensoEngine::Params& p, float detectorDb, float grDb, float gateGainDb, bool gateOpen);

    /** Output level of the static curve for an input level, both in dB. */
    static float outputLevel (const DensoEngine::Params& p, float inputDb) noexcept;

    /** Plot geometry for a component of w x h. */
    struct Plot
    {
        float w, h;   // plot width and height
        float x (float db) const noexcept;
        float y (float db) const noexcept;
    };
    static Plot plotFor (int width, int height) noexcept;

    /** The threshold label ("THR −18 dB") and the gate label ("GATE −52"). */
    static juce::String thresholdLabel (float threshold);
    static juce::String gateLabel (float gateThreshold);

    const DensoEngine::Params& getParams() const noexcept { return params; }
    float getDetectorDb() const noexcept { return detectorDb; }
    int getRepaintRequests() const noexcept { return repaintRequests; }

    void paint (juce::Graphics&) override;

private:
    DensoEngine::Params params;
    float detectorDb = -120.0f;
    float grDb = 0.0f;
    float gateGainDb = 0.0f;
    bool gateOpen = true;
    int repaintRequests = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DensoTransfer)
};
} // namespace mod_denso

#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/Meter.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/denso/DensoProcessor.h"
#include "modules/denso/DensoTransfer.h"

#include <functional>

VYR_KIT_INSTANCE (vyr_denso, "VYR-DENSO")

namespace mod_denso
{
/** The module's screen: header, transfer view, eleven knobs, mode and style rows, three
    switches and the IN / GR / OUT meters, on the 1100 x 700 design surface. */
class DensoContent : public juce::Component
{
public:
    DensoContent (DensoProcessor& processor, std::function<void()> onThemeChanged);
    ~DensoContent() override;

    /** The 33 ms tick: meters, transfer view, mode dimming and the sidechain switch's state. */
    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shown under EXTERNAL SIDECHAIN while the sidechain input is not connected. */
    static juce::String noSidechainReason();

    DensoProcessor& processor;
    vyr::Header header;
    DensoTransfer transfer;
    vyr::Knob threshold, ratio, attack, release, knee, makeup, gateThreshold, gateRange, gateHold, mix, output;
    vyr::Segmented modeSelector, styleSelector;
    vyr::Toggle schpfToggle, extscToggle, autoRelToggle;
    vyr::Meter inMeter, grMeter, outMeter;

    // Meter display state (linear amplitudes; dB for the reduction and detector).
    float inLevel = 0.0f, outLevel = 0.0f, inHold = 0.0f, outHold = 0.0f;
    float grDisplay = 0.0f, detectorDisplay = -120.0f;
    int inHoldTicks = 0, outHoldTicks = 0, lastMode = -1;
    bool dimmedForLight = false;

private:
    void applyModeDimming (int mode);
    void updateSidechainSwitch();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DensoContent)
};

class DensoEditor : public vyr::ModuleEditor
{
public:
    explicit DensoEditor (DensoProcessor& owner);
    ~DensoEditor() override;

    void tick() override;

    DensoContent& getDensoContent() const { return contentAs<DensoContent>(); }
};
} // namespace mod_denso

#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/capro/CaproProcessor.h"
#include "modules/capro/CaproViews.h"

VYR_KIT_INSTANCE (vyr_capro, "VYR-CAPRO")

namespace mod_capro
{
/** The limiter's screen: threshold and ceiling faders that meter input and output, the
    gain-reduction history, mode and switches, and readouts of reduction, loudness and held
    output peak with the mode's help text. */
class CaproContent : public juce::Component
{
public:
    CaproContent (CaproProcessor& processor, std::function<void()> themeCallback);
    ~CaproContent() override;

    /** One editor tick: takes the engine's meters and feeds the views. */
    void tick();

    void refreshPresetName();

    /** The gain-reduction text ("0.0 dB" or U+2212 and one decimal). */
    juce::String reductionText() const;
    juce::String lufsText() const;
    juce::String outPeakText() const;
    juce::String modeHelpText() const;

    static juce::Rectangle<int> outPeakArea() { return { 924, 452, 132, 70 }; }

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    CaproProcessor& processor;
    vyr::Header header { "VYR-CAPRO", "BRICKWALL LIMITER" };
    CaproFader thresholdFader;
    CaproFader ceilingFader;
    CaproHistory history;
    vyr::Knob releaseKnob;
    vyr::Segmented modeSelector;
    vyr::Toggle truePeakToggle;
    vyr::Toggle autoReleaseToggle;
    vyr::Toggle ditherToggle;

    float inMeter = 0.0f, outMeter = 0.0f, inHold = 0.0f, outHold = 0.0f;
    int inHoldTicks = 0, outHoldTicks = 0;
    float grDisplay = 0.0f;
    float outPeakMax = 0.0f;
    float lufsDisplay = -70.0f;
    int lastMode = -1;

private:
    void drawReadout (juce::Graphics&, juce::Rectangle<float> area, const juce::String& label, const juce::String& value);
    float plainValue (const char* id) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaproContent)
};

class CaproEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffff3d6e;
    static constexpr juce::uint32 colourB = 0xff7a5cff;

    explicit CaproEditor (CaproProcessor& owner);
    ~CaproEditor() override;

    void tick() override;

    CaproContent& content() const { return contentAs<CaproContent>(); }
};
} // namespace mod_capro

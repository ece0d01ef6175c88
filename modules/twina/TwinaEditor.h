#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/twina/TwinaScreen.h"

VYR_KIT_INSTANCE (vyr_twina, "VYR-TWINA")

namespace mod_twina
{
class TwinaProcessor;

/** The editor's content at 1100 x 700: header, voice map with the mode selector over its corner,
    the voice count, seven knobs and three switches. */
class TwinaContent : public juce::Component
{
public:
    TwinaContent (TwinaProcessor& processor, std::function<void()> themeCallback);
    ~TwinaContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Every 33 ms: MONO dimming, the meters and a repaint of the voice map. */
    void tick();

    static juce::String tagline();

    TwinaProcessor& processor;
    vyr::Header header { "VYR-TWINA", "VOCAL DOUBLER" };
    TwinaScreen screen;
    vyr::Segmented modeSelector, voicesSelector;
    vyr::Knob spreadKnob, detuneKnob, timingKnob, variationKnob, toneKnob, wetKnob, dryKnob;
    vyr::Toggle keepCenterToggle, octaveToggle, softSToggle;

    float inputMeter = 0.0f;
    float wetMeter = 0.0f;
    bool monoShown = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwinaContent)
};

/** The kit module editor of VYR-TWINA in its catalog colours; its tick drives the content. */
class TwinaEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffb06bff;
    static constexpr juce::uint32 colourB = 0xff3fc8ff;

    explicit TwinaEditor (TwinaProcessor& processor);
    ~TwinaEditor() override;

    void tick() override;

    TwinaContent& getTwinaContent() const { return contentAs<TwinaContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TwinaEditor)
};
} // namespace mod_twina

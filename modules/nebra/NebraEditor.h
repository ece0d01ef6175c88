#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/nebra/NebraScreen.h"

VYR_KIT_INSTANCE (vyr_nebra, "VYR-NEBRA")

namespace mod_nebra
{
class NebraProcessor;

/** The editor's content at 1100 x 700: header, space display, ducking section, space selector,
    the knob row and the switches. */
class NebraContent : public juce::Component
{
public:
    NebraContent (NebraProcessor& processor, std::function<void()> themeCallback);
    ~NebraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Every 33 ms: pre-delay knob swap, meters, the ducking history, dimming and the readout. */
    void tick();

    static juce::String tagline();

    NebraProcessor& processor;
    vyr::Header header { "VYR-NEBRA", "VOCAL REVERB SPACE" };
    NebraScreen screen;
    NebraDuckScope duckScope;
    vyr::Segmented space;
    vyr::Knob size, decay, predelayFree, predelaySynced, damp, lowCut, width, mod, wet, dry;
    vyr::Knob duckAmount, duckThreshold, duckRelease;
    vyr::Toggle duck, freeze, tempoSync, reverbEq;

    float inputMeter = 0.0f;
    float reverbMeter = 0.0f;
    mod_common::DuckReadoutState readout;
    bool lastSync = false;

private:
    bool parameterOn (const char* id) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NebraContent)
};

/** The kit module editor of VYR-NEBRA in its catalog colours; its tick drives the content. */
class NebraEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xff4f8bff;
    static constexpr juce::uint32 colourB = 0xffc46bff;

    explicit NebraEditor (NebraProcessor& processor);
    ~NebraEditor() override;

    void tick() override;

    NebraContent& getNebraContent() const { return contentAs<NebraContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NebraEditor)
};
} // namespace mod_nebra

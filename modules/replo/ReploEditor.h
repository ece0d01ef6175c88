#pragma once

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/Knob.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "kit/Toggle.h"
#include "modules/replo/ReploScreen.h"

VYR_KIT_INSTANCE (vyr_replo, "VYR-REPLO")

namespace mod_replo
{
class ReploProcessor;

/** Five one-click divisions for both sides: "1/4", "1/8 D", "1/8", "1/8 T", "1/16". */
class QuickDiv : public juce::Component
{
public:
    static constexpr int divisions[5] = { 8, 7, 5, 3, 2 };

    explicit QuickDiv (juce::AudioProcessorValueTreeState& state);

    /** The highlighted cell from sync, link and the two divisions; repaints when it moves. */
    void refresh();

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    juce::AudioProcessorValueTreeState& state;
    int activeIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickDiv)
};

/** The chain-link switch between the two time knobs. */
class LinkButton : public juce::Component
{
public:
    explicit LinkButton (juce::AudioProcessorValueTreeState& state);
    ~LinkButton() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool linked = true;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LinkButton)
};

/** The editor's content at 1100 x 700: header, delay screen, ducking section, mode selector,
    quick divisions, the linked time knobs, the other knobs and the switches. */
class ReploContent : public juce::Component
{
public:
    ReploContent (ReploProcessor& processor, std::function<void()> themeCallback);
    ~ReploContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Every 33 ms: link, sync view, MONO dimming, quick divisions, meters, scope and readout. */
    void syncFromParameters();

    /** Sets a parameter to a plain value as one host gesture. */
    void setParameterValue (const juce::String& id, float plainValue);

    static juce::String tagline();

    ReploProcessor& processor;
    vyr::Header header { "VYR-REPLO", "PING-PONG VOCAL DELAY" };
    ReploScreen screen;
    DuckScope duckScope;
    vyr::Segmented modeSelector;
    QuickDiv quickDiv;
    LinkButton linkButton;
    vyr::Knob timeLSync, timeRSync, timeLMs, timeRMs, feedbackKnob;
    vyr::Knob lowCutKnob, highCutKnob, tapeKnob, diffuseKnob, widthKnob, wetKnob, dryKnob;
    vyr::Knob duckAmountKnob, duckThresholdKnob, duckReleaseKnob;
    vyr::Toggle duckToggle, syncToggle, freezeToggle, reverseToggle, modToggle;

    float inputPeakDisplay = 0.0f;
    float wetPeakDisplay = 0.0f;
    mod_common::DuckReadoutState readout;
    float lastDivL = -1.0f, lastDivR = -1.0f, lastMsL = -1.0f, lastMsR = -1.0f;
    bool showingSync = true;
    bool monoDimmed = false;

private:
    float value (const char* id) const;
    void applyLink();
    void showSyncKnobs (bool sync);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReploContent)
};

/** The kit module editor of VYR-REPLO in its catalog colours; its tick drives the content. */
class ReploEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffffb43c;
    static constexpr juce::uint32 colourB = 0xffff4fae;

    explicit ReploEditor (ReploProcessor& processor);
    ~ReploEditor() override;

    void tick() override;

    ReploContent& getReploContent() const { return contentAs<ReploContent>(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReploEditor)
};
} // namespace mod_replo

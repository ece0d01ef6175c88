#pragma once

#include "modules/braxe/DriveEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

namespace mod_braxe
{
class BraxeProcessor;

/** The activity screen: about ten seconds of input and driven output levels, the chain as text
    and both stages' transfer curves. Display only. */
class BraxeScreen : public juce::Component
{
public:
    static constexpr int historyLength = 300;

    explicit BraxeScreen (BraxeProcessor& processor);

    /** Stores one tick's input and output levels (dB) and advances the ring. */
    void push (float inputDb, float outputDb) noexcept;

    void paint (juce::Graphics&) override;

    /** One stage's waveshaper curve over -1..1 in the plot rectangle; nothing when the stage is off. */
    static void drawTransferCurve (juce::Graphics& g, juce::Rectangle<float> plot, const StageSettings& stage, juce::Colour colour);

    /** The curve's 81 output values (before the plot's clamp) for x = -1 .. 1. */
    static std::array<float, 81> transferCurve (const StageSettings& stage);

    /** The title: "BYPASS", one type, or "A  +  B" (parallel) / "A  →  B" (serial). */
    static juce::String titleText (const DriveSettings& s);

    /** The status line: routing, then dynamic, auto gain and vocal safe where they apply. */
    juce::String statusText() const;

    BraxeProcessor& processor;
    std::array<float, historyLength> inputHistoryDb;
    std::array<float, historyLength> outputHistoryDb;
    int writeIndex = 0;
    int count = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BraxeScreen)
};

/** One stage's type selector: arrows for the previous and next type, the name in a pill that
    opens the list of the eight types. */
class TypePicker : public juce::Component
{
public:
    TypePicker (juce::AudioProcessorValueTreeState& state, const juce::String& parameterId);
    ~TypePicker() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Applies a pop-up menu result: item n (1..8) selects type n - 1; 0 (dismissed) does nothing. */
    void chooseFromMenu (int result);

    int index = 0;

private:
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypePicker)
};
} // namespace mod_braxe

#pragma once

#include "modules/intonacadra/CadraControls.h"
#include "modules/intonacadra/CadraDial.h"
#include "modules/intonacadra/CadraLook.h"
#include "modules/intonacadra/CadraPiano.h"
#include "dsp/PitchEngine.h"

#include <array>
#include <functional>
#include <memory>

namespace mod_intonacadra
{
class VyrIntonaAudioProcessor;

/** The light tuner's whole face on a fixed 720 x 720 canvas: steppers, style switch, dial, four
    knobs, the scale piano and the settings gear; tick() feeds the dial and piano. */
class CadraContent : public juce::Component
{
public:
    CadraContent (VyrIntonaAudioProcessor& processor, VyrIntonaLookAndFeel& lookAndFeel);
    ~CadraContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** Follows the active engine's pitch history into the dial and the piano (every editor tick). */
    void tick();
    /** The settings menu the gear opens, and what choosing item id does. */
    juce::PopupMenu createSettingsMenu() const;
    void handleSettingsMenu (int itemId);

    /** Transparent, click-through overlay that paints the knob captions. */
    struct Painter : public juce::Component
    {
        std::function<void (juce::Graphics&)> paintFunction;
        void paint (juce::Graphics& g) override
        {
            if (paintFunction)
                paintFunction (g);
        }
    };

    struct CadraKnob
    {
        juce::Slider slider;
        std::unique_ptr<juce::SliderParameterAttachment> attachment;
        juce::String title, leftText, rightText;
    };

    static constexpr float knobCentres[4] = { 102.0f, 274.0f, 446.0f, 618.0f };
    /** The caption band knob changes repaint. */
    static juce::Rectangle<int> captionArea() { return { 0, 380, 720, 190 }; }

    VyrIntonaAudioProcessor& processor;
    VyrIntonaLookAndFeel& lookAndFeel;
    ChoiceStepper keyStepper, scaleStepper;
    StyleSwitch styleSwitch;
    TunerDial dial;
    CadraPiano piano;
    GearButton gearButton { "settings" };
    std::array<CadraKnob, 4> knobs;
    juce::Image darkPicture, lightPicture, logo;
    Painter painter;

    const vyr_dsp::PitchEngine* followedHistory = nullptr;
    int readPosition = 0;
    std::array<vyr_dsp::PitchFrame, vyr_dsp::PitchEngine::historySize> scratch {};
    int silentTicks = 999;
    vyr_dsp::PitchFrame lastFrame { -1.0f, -1.0f, -1.0f };
    /** Repaints of the caption band asked for so far (tests look at it). */
    int captionRepaints = 0;

private:
    void setupKnob (CadraKnob& knob, const juce::String& paramId, const juce::String& title, const juce::String& leftText,
                    const juce::String& rightText, bool bipolar);
    void paintKnobCaptions (juce::Graphics&);
    void repaintKnobCaptions();
    void showSettingsMenu();

    std::unique_ptr<juce::ParameterAttachment> styleWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CadraContent)
};
} // namespace mod_intonacadra

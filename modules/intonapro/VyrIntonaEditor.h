#pragma once

#include "dsp/PitchEngine.h"
#include "modules/common/ToniqToast.h"
#include "modules/common/TunerLook.h"
#include "modules/intonapro/TunerCommon.h"
#include "modules/intonapro/TunerViews.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace mod_intonapro
{
class VyrIntonaAudioProcessor;

/** The light / dark switch of the header: a sun in the dark theme, a crescent in the light one. */
class ThemeButton : public juce::Button
{
public:
    ThemeButton() : juce::Button ("theme") {}
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** The whole tuner page at its design size 1180 x 720; the editor scales it. */
class VyrIntonaContent : public juce::Component
{
public:
    VyrIntonaContent (VyrIntonaAudioProcessor&, VyrIntonaLookAndFeel&);
    ~VyrIntonaContent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void onPresetChanged();
    void onPreviousProgram();
    void onNextProgram();
    void onAllNotes();
    void onResetNotes();
    void onThemeButton();

    /** "Custom (n notes)" or the key and scale names. */
    juce::String activeScaleText() const;
    /** The latency in ms followed by " ms". */
    juce::String latencyText() const;

    struct TunerKnob
    {
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String caption;
    };
    struct TunerChoice
    {
        juce::ComboBox box;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
        juce::String caption;
    };

    VyrIntonaAudioProcessor& processor;
    VyrIntonaLookAndFeel& lookAndFeel;
    DisplayRings rings;
    PitchScreen pitchScreen;
    NoteReadout readout;
    NoteKeyboard keyboard;
    TunerKnob retune, humanize, throat, transpose, tracking, mix, output;
    TunerChoice key, scale, voice, midiMode, mode;
    juce::ComboBox programBox;
    juce::TextButton previousButton { "<" }, nextButton { ">" };
    juce::TextButton allButton { "ALL" }, resetButton { "RESET" };
    ThemeButton themeButton;
    juce::Image logo;

    float lastDetected = -1.0f, lastCorrected = -1.0f, lastTarget = -1.0f;
    int silence = 0;
    const vyr_dsp::PitchEngine* readEngine = nullptr;
    int readPosition = 0;

private:
    void addKnob (TunerKnob&, const juce::String& id, const juce::String& caption, bool bipolar);
    static juce::Rectangle<float> captionArea (const TunerKnob&);
    void repaintCaptionOf (const juce::Component*);
    void addChoice (TunerChoice&, const juce::String& id, const juce::String& caption, const juce::StringArray& items);
    std::array<TunerKnob*, 7> knobs() { return { &retune, &humanize, &throat, &transpose, &tracking, &mix, &output }; }
    std::array<TunerChoice*, 5> choices() { return { &key, &scale, &voice, &midiMode, &mode }; }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrIntonaContent)
};

/** The tuner's editor: its own look and theme, the content scaled to the window, the key toast,
    and a 33 ms tick that copies the processor's published pitch frames into the views. */
class VyrIntonaAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 1180, designHeight = 720;
    static constexpr int minWidth = 708, maxWidth = 1888, minHeight = 432, maxHeight = 1152;

    explicit VyrIntonaAudioProcessorEditor (VyrIntonaAudioProcessor&);
    ~VyrIntonaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One tick without the message loop (tests and snapshots). */
    void runTimerOnce() { timerCallback(); }
    VyrIntonaContent& getContent() { return *content; }
    VyrToniqToast& getToast() { return toast; }

    /** Width from "window.txt": the first of at least two tokens (split at spaces and 'x') when in
        range, else the design width. */
    static int widthFromWindowFile (const juce::File&);

private:
    void timerCallback() override;

    VyrIntonaAudioProcessor& tuner;
    VyrIntonaLookAndFeel lookAndFeel;
    std::unique_ptr<VyrIntonaContent> content;
    VyrToniqToast toast;
    // Shows the buttons' and choices' tooltips; no other window of the tuner does.
    juce::TooltipWindow tooltipWindow { this, 700 };
    bool constructed = false;
    std::array<vyr_dsp::PitchFrame, vyr_dsp::PitchEngine::historySize> scratch {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrIntonaAudioProcessorEditor)
};
} // namespace mod_intonapro

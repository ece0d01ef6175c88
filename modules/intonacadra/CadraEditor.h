#pragma once

#include "modules/intonacadra/CadraContent.h"
#include "modules/common/ToniqToast.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace mod_intonacadra
{
class VyrIntonaAudioProcessor;

/** The light tuner's square window: the 720 x 720 canvas scaled to it and the key toast, driven
    by a 33 ms timer. Its own look, theme flag and window-width file; no kit header. */
class VyrIntonaCadraEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int canvasSize = 720, defaultSize = 640, minSize = 480, maxSize = 1200;

    explicit VyrIntonaCadraEditor (VyrIntonaAudioProcessor&);
    ~VyrIntonaCadraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One tick without the message loop (tests and snapshots). */
    void runTimerOnce() { timerCallback(); }
    CadraContent& getContent() { return *content; }
    mod_common::tuner::VyrToniqToast& getToast() { return toast; }

    /** Documents/QUINTAR/VYR-INTONA/window_cadra.txt. */
    static juce::File getWindowFile();
    /** The width the window file asks for, 640 when it is missing or out of 480..1200. */
    static int widthFromWindowFile();

private:
    void timerCallback() override;

    VyrIntonaAudioProcessor& processor;
    VyrIntonaLookAndFeel lookAndFeel;
    std::unique_ptr<CadraContent> content;
    mod_common::tuner::VyrToniqToast toast;
    // Shows the buttons' and choices' tooltips; no other window of the tuner does.
    juce::TooltipWindow tooltipWindow { this, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VyrIntonaCadraEditor)
};
} // namespace mod_intonacadra

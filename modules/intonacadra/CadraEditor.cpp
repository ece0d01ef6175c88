/*
 * Runs the square tuner window: restores its saved width and theme, scales one fixed-size canvas
 * to fit, and drives the display from a timer. A tick first lets the canvas update, then compares
 * the processor's key counter with the last value seen and starts the toast when it has moved. The
 * canvas has to exist before the window gets its size, because resizing is what gives the canvas
 * its bounds and scale.
 */
#include "modules/intonacadra/CadraEditor.h"

#include "kit/StateText.h"
#include "modules/intonacadra/CadraProcessor.h"

#include <cstdlib>

namespace mod_intonacadra
{
juce::File VyrIntonaCadraEditor::getWindowFile()
{
    return getSettingsFolder().getChildFile ("window_cadra.txt");
}

int VyrIntonaCadraEditor::widthFromWindowFile()
{
    juce::String text;
    if (statetext::readTextFile (getWindowFile(), statetext::maxSettingsFileBytes, text) != statetext::FileText::read)
        return defaultSize;
    // Text that is not a number gives 0, which is below the minimum and so ends at the default. A
    // width of 1300 also gives 640: out-of-range values are not clamped to the nearest limit.
    const int w = std::atoi (text.trim().toRawUTF8());
    return w >= minSize && w <= maxSize ? w : defaultSize;
}

VyrIntonaCadraEditor::VyrIntonaCadraEditor (VyrIntonaAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    applyThemeColours (lookAndFeel);

    toast.setVisible (false);
    toast.setInterceptsMouseClicks (false, false);
    toast.setAlwaysOnTop (true);
    toast.lastSeenCounter = 0;
    toast.firstTick = true;
    toast.remaining = 0.0f;

    loadTheme();
    applyThemeColours (lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    content = std::make_unique<CadraContent> (p, lookAndFeel);
    addAndMakeVisible (*content);
    addChildComponent (toast);

    setResizable (true, true);
    setResizeLimits (minSize, minSize, maxSize, maxSize);
    if (auto* limits = getConstrainer())
        limits->setFixedAspectRatio (1.0);

    const int w = widthFromWindowFile();
    setSize (w, w);
    startTimer (33);
}

VyrIntonaCadraEditor::~VyrIntonaCadraEditor()
{
    // Order matters: no tick may reach the canvas once it is gone, and the look-and-feel must be
    // detached before that member is destroyed.
    stopTimer();
    content.reset();
    setLookAndFeel (nullptr);
}

void VyrIntonaCadraEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff060709));
}

void VyrIntonaCadraEditor::resized()
{
    const int width = getWidth(), height = getHeight();
    const float s = (float) width / (float) canvasSize;
    if (content != nullptr)
    {
        content->setBounds (0, 0, canvasSize, canvasSize);
        content->setTransform (juce::AffineTransform::scale (s));
    }
    // Below a width of 576 the toast stops shrinking with the canvas. At 480 the canvas scale is
    // 0.67 but s2 stays 0.8, so the toast is 272 wide and 32 high at x = 104.
    const float s2 = juce::jmax (s, 0.8f);
    const int tw = juce::jmin (juce::roundToInt (s2 * 340.0f), width - 20);
    toast.setBounds ((width - tw) / 2, juce::roundToInt (height * 0.16f), juce::jmax (0, tw), juce::roundToInt (s2 * 40.0f));
}

void VyrIntonaCadraEditor::timerCallback()
{
    if (content != nullptr)
        content->tick();

    // A key taken over before the window opened shows no toast; every later one does.
    const int count = processor.keyToastCount.load();
    if (toast.firstTick)
    {
        toast.firstTick = false;
        toast.lastSeenCounter = count;
    }
    if (count != toast.lastSeenCounter)
    {
        toast.lastSeenCounter = count;
        toast.text = processor.keyToastText;
        toast.remaining = mod_common::tuner::VyrToniqToast::showSeconds;
    }
    if (toast.remaining > 0.0f)
    {
        // A fixed step close to the timer's nominal period, so late ticks keep the toast up
        // longer.
        toast.remaining -= 0.033333335f;
        toast.repaint();
    }
    toast.setVisible (toast.remaining > 0.0f);
}
} // namespace mod_intonacadra

// The leveler's editor: the rider fader's scale, band and text, its repaint rule, the history
// ring, and what follows the sidechain bus (MUSIC, SIDECHAIN, the automation item, the footer).

#include "modules/levra/LevraEditor.h"
#include "modules/levra/LevraProcessor.h"

#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mod_levra;

namespace
{
// The displayed texts carry the minus sign U+2212, not the ASCII hyphen, so the expected strings
// are built from the code point.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

// Takes the value in the parameter's own units and converts it, because setValueNotifyingHost
// expects 0 to 1. The id must exist: the lookup result is used unchecked.
void setPlain (LevraProcessor& p, const char* id, float v)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
}

// The order of the input buses matters: main first, sidechain second. A refused layout returns
// false before the connection is even asked about.
bool connectSidechain (LevraProcessor& p)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    return p.setBusesLayout (layout) && p.isSidechainConnected();
}

// Looks through the top level of the menu only. The three out parameters are written only when the
// id is found, so they keep their old values on false.
bool menuItem (const juce::PopupMenu& menu, int id, bool& enabled, bool& ticked, juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == id)
        {
            enabled = it.getItem().isEnabled;
            ticked = it.getItem().isTicked;
            text = it.getItem().text;
            return true;
        }
    return false;
}
} // namespace

TEST (LevraEditor, RiderFaderScaleBandAndText)
{
    // The scale is linear, 139 pixels for 12 dB on either side of the zero line at 179, and gains
    // beyond 12 dB stay at the end: -20 lands on 318 like -12.
    EXPECT_FLOAT_EQ (RiderFader::yFor (12.0f), 40.0f);
    EXPECT_FLOAT_EQ (RiderFader::yFor (0.0f), 179.0f);
    EXPECT_FLOAT_EQ (RiderFader::yFor (-12.0f), 318.0f);
    EXPECT_FLOAT_EQ (RiderFader::yFor (-20.0f), 318.0f);
    // At 139 / 12 = 11.58 pixels per dB, the 2 dB from -1 to +1 take about 23.2 pixels, centred on
    // the zero line.
    EXPECT_NEAR (RiderFader::yFor (-1.0f) - RiderFader::yFor (1.0f), 23.0f, 0.5f);
    EXPECT_NEAR ((RiderFader::yFor (-1.0f) + RiderFader::yFor (1.0f)) * 0.5f, 179.0f, 1.0e-3f);

    // The sign follows the rounded value: -0.04 rounds to zero and shows no minus, while 0.06
    // rounds up to +0.1.
    const std::pair<float, juce::String> texts[] { { -0.04f, "0.0 dB" }, { 0.0f, "0.0 dB" }, { 3.0f, "+3.0 dB" },
                                                   { -12.0f, minus + "12.0 dB" }, { 0.06f, "+0.1 dB" } };
    for (const auto& [gain, text] : texts)
        EXPECT_EQ (RiderFader::gainText (gain), text) << gain;

    RiderFader fader;
    fader.setBounds (0, 0, 282, 400);
    // show() returns true when it repaints. The gain is compared with the last one drawn, so 0.06
    // after 0.05 is too small a step, but a new range repaints even with the gain unchanged.
    EXPECT_FALSE (fader.show (0.02f, 6.0f));
    EXPECT_TRUE (fader.show (0.05f, 6.0f));
    EXPECT_FALSE (fader.show (0.06f, 6.0f));
    EXPECT_TRUE (fader.show (0.06f, 7.0f));
    EXPECT_EQ (fader.repaints, 2);

    // Range 12 dB: the band's fill covers the whole scale.
    fader.show (0.0f, 12.0f);
    // The image starts fully transparent, so a non-zero alpha proves that something was painted at
    // that pixel.
    juce::Image image (juce::Image::ARGB, 282, 400, true);
    {
        juce::Graphics g (image);
        fader.paint (g);
    }
    const int cx = 282 / 2 + 10;
    // Rows 45 and 312 lie just inside the scale's ends at 40 and 318; row 330 is below it and must
    // stay empty.
    EXPECT_GT (image.getPixelAt (cx - 14, 45).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (cx - 14, 312).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (cx - 14, 330).getAlpha(), 0);
}

TEST (LevraEditor, HistoryKeepsTheNewest330Points)
{
    LevraProcessor p;
    LevraScreen screen (p);
    for (int i = 0; i < 335; ++i)
        screen.push ((float) i, 0.0f, 0.0f, -18.0f, 0.0f);
    // Of 335 points the first five (0 to 4) fall out, so index 0 is the oldest one left, 5, and
    // index 329 the newest, 334.
    EXPECT_EQ (screen.getCount(), 330);
    EXPECT_EQ (screen.pointAt (0, 0), 5.0f);
    EXPECT_EQ (screen.pointAt (0, 329), 334.0f);
    // The values fit a 96-pixel bar from -48 to 0 dB, clamped at both ends: -24 dB is halfway, at
    // 48.
    EXPECT_FLOAT_EQ (LevraScreen::barHeight (-60.0f), 0.0f);
    EXPECT_FLOAT_EQ (LevraScreen::barHeight (3.0f), 96.0f);
    EXPECT_FLOAT_EQ (LevraScreen::barHeight (-24.0f), 48.0f);
}

TEST (LevraEditor, SidechainControlsAndAutomationFollowTheBus)
{
    // The theme is a global shared by the tests in this program, so it is set here and not
    // assumed.
    vyr::lightTheme = false;
    for (const bool bus : { true, false })
    {
        LevraProcessor p;
        if (bus)
        {
            ASSERT_TRUE (connectSidechain (p));
        }
        ASSERT_EQ (p.isSidechainConnected(), bus);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto& levra = dynamic_cast<LevraEditor&> (*editor);
        auto& c = levra.getLevraContent();

        // The last false checks that the music knob is disabled again after having been enabled.
        for (const bool on : { false, true, false })
        {
            setPlain (p, "sidechain", on ? 1.0f : 0.0f);
            // Runs one timer tick by hand, so the controls take up the new parameter value without
            // a message loop.
            levra.runTimerOnce();
            const bool usable = bus && on;
            EXPECT_EQ (c.musicKnob.isEnabled(), usable) << bus << on;
            // 0.45 x 255 = 114.75 is stored as 115 and reads back as 0.451, hence the tolerance.
            EXPECT_NEAR (c.musicKnob.getAlpha(), usable ? 1.0f : 0.45f, 0.005f); // kept in 8 bits
            // The toggle depends on the bus alone; if it also needed the parameter, it could not
            // be switched on again.
            EXPECT_EQ (c.sidechainToggle.isEnabled(), bus);
            EXPECT_NEAR (c.sidechainToggle.getAlpha(), bus ? 1.0f : 0.45f, 0.005f);
        }

        bool enabled = false, ticked = false;
        juce::String text;
        // The sidechain parameter is off here, so the item's enabled state can only come from the
        // bus.
        ASSERT_TRUE (menuItem (c.buildHeaderMenu(), LevraContent::automationItem, enabled, ticked, text));
        EXPECT_EQ (enabled, bus);
        EXPECT_FALSE (ticked);
        if (bus)
        {
            EXPECT_EQ (text, "Automation out (write the rider to \"Levra (out)\")");
            c.handleHeaderMenuResult (LevraContent::automationItem);
            EXPECT_TRUE (p.autoOut.load());
            // The tick is fixed when the menu is built, so the menu has to be built again to see
            // the change.
            menuItem (c.buildHeaderMenu(), LevraContent::automationItem, enabled, ticked, text);
            EXPECT_TRUE (ticked);
            c.handleHeaderMenuResult (LevraContent::automationItem);
            EXPECT_FALSE (p.autoOut.load());
        }
        else
        {
            EXPECT_TRUE (text.contains ("on its own"));
        }
        // The processor must forget the editor before the unique_ptr deletes it at the end of the
        // scope.
        p.editorBeingDeleted (editor.get());
    }

    EXPECT_TRUE (LevraScreen::footerText (false, true).startsWith ("GEAR"));
    EXPECT_TRUE (LevraScreen::footerText (true, true).contains ("ARM \"LEVRA (OUT)\""));
    for (const bool autoOut : { false, true })
    {
        // Without a sidechain neither text may appear, whatever autoOut says.
        EXPECT_FALSE (LevraScreen::footerText (autoOut, false).contains ("ARM"));
        EXPECT_FALSE (LevraScreen::footerText (autoOut, false).contains ("GEAR"));
    }
}

TEST (LevraEditor, OpensAndClosesWhileAudioRunsWithoutLeaks)
{
    LevraProcessor p;
    p.prepareToPlay (48000.0, 256);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           float phase = 0.0f;
                           while (! stop.load())
                           {
                               for (int i = 0; i < 256; ++i, phase += 0.03f)
                                   buffer.setSample (0, i, 0.3f * std::sin (phase)), buffer.setSample (1, i, 0.3f * std::sin (phase));
                               // Processing holds the callback lock, as JUCE's own player does,
                               // while the message thread opens and closes editors.
                               const juce::ScopedLock lock (p.getCallbackLock());
                               p.processBlock (buffer, midi);
                           }
                       });
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto& levra = dynamic_cast<LevraEditor&> (*editor);
        // A SafePointer turns null when its component is deleted, which shows below that the
        // content went with its editor.
        juce::Component::SafePointer<juce::Component> content (levra.getModuleContent());
        for (int t = 0; t < 5; ++t)
            levra.runTimerOnce();
        EXPECT_GT (levra.getLevraContent().screen.getCount(), 0);
        p.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (content, nullptr);
        EXPECT_EQ (p.getActiveEditor(), nullptr);
    }
    // The thread uses locals of this test by reference, so it must be stopped and joined before
    // they go.
    stop = true;
    audio.join();
}

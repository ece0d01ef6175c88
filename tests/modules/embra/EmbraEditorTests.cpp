// The compressor's editor: the dial's texts, lit ticks and repaint rule, the peak hold of the
// meters, the light face, and opening and closing while audio runs.

#include "modules/embra/EmbraEditor.h"
#include "modules/embra/EmbraProcessor.h"

#include "kit/Theme.h"

#include <gtest/gtest.h>

#include <thread>

using namespace mod_embra;

namespace
{
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);
}

TEST (EmbraEditor, DialTextsAndLitTicks)
{
    struct Row
    {
        int view;
        float value;
        juce::String text;
    };
    // View 1 takes reduction as a positive number and adds the minus itself, except where the text
    // rounds to zero: 3.24 reads as minus 3.2, 0.05 as 0.0. In view 2, -59.5 already reads as
    // minus infinity.
    const Row rows[] { { 1, 0.0f, "0.0" }, { 1, 0.05f, "0.0" }, { 1, 3.24f, minus + "3.2" }, { 0, -60.0f, minus + juce::String::charToString ((juce::juce_wchar) 0x221e) },
                       { 2, -59.5f, minus + juce::String::charToString ((juce::juce_wchar) 0x221e) }, { 0, -3.26f, minus + "3.3" },
                       { 2, 0.0f, "0.0" }, { 0, 1.0f, "1.0" } };
    for (const auto& r : rows)
        EXPECT_EQ (EmbraDial::valueText (r.view, r.value), r.text) << r.view << " " << r.value;

    // In view 1, 12 dB lights the whole ring of 54 ticks, so 6 dB gives 6 / 12 * 54 = 27 and 13 dB
    // stays at 54.
    EXPECT_EQ (EmbraDial::litTicks (1, 13.0f), 54);
    EXPECT_EQ (EmbraDial::litTicks (1, 12.0f), 54);
    EXPECT_EQ (EmbraDial::litTicks (1, 0.0f), 0);
    EXPECT_EQ (EmbraDial::litTicks (1, 6.0f), 27);
    EXPECT_EQ (EmbraDial::litTicks (0, -60.0f), 0);
    EXPECT_EQ (EmbraDial::litTicks (2, 0.0f), 54);

    // A fresh dial already stands at view 1 near zero, so the first call moves too little to
    // repaint. From the 0.03 painted next, 0.06 is just 0.03 away and is refused, while 0.1 is
    // 0.07 away.
    EmbraDial dial;
    EXPECT_FALSE (dial.show (1, 0.03f));
    EXPECT_TRUE (dial.show (0, 0.03f)); // the view alone changed
    EXPECT_FALSE (dial.show (0, 0.06f));
    EXPECT_TRUE (dial.show (0, 0.1f));
    EXPECT_EQ (dial.repaints, 2);
}

TEST (EmbraEditor, MetersHoldPeaksAndTheDialFollowsTheView)
{
    vyr::lightTheme = false;
    EmbraProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
    auto& embra = dynamic_cast<EmbraEditor&> (*editor);
    auto& c = embra.getEmbraContent();

    p.engine.inputPeak = 0.5f;
    p.engine.gainReductionPeak = 6.0f;
    embra.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.5f);
    EXPECT_FLOAT_EQ (c.grDisplay, 6.0f);
    EXPECT_EQ (c.dial.view, 1);
    EXPECT_FLOAT_EQ (c.dial.value, 6.0f);

    p.engine.inputPeak = 0.0f;
    // With the first tick above, these 44 make 45 ticks at the full hold. The next two each
    // multiply it by 0.9: 0.5, 0.45, 0.405.
    for (int t = 0; t < 44; ++t)
        embra.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.5f);
    embra.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.45f);
    embra.runTimerOnce();
    EXPECT_FLOAT_EQ (c.inHold, 0.405f);
    // The level has no hold, so it has fallen on all 46 ticks since the peak. The reduction falls
    // too, though the test never clears gainReductionPeak: the tick has to take the value and
    // leave zero behind.
    EXPECT_NEAR (c.inLevel, 0.5f * std::pow (0.86f, 46.0f), 1.0e-6f);
    EXPECT_NEAR (c.grDisplay, 6.0f * std::pow (0.88f, 46.0f), 1.0e-4f); // 0.88 per tick without new reduction

    // The IN view reads the falling level, down to the -60 floor.
    auto* view = p.parameters.getParameter ("view");
    view->setValueNotifyingHost (view->convertTo0to1 (0.0f));
    const int before = c.dial.repaints;
    embra.runTimerOnce();
    EXPECT_EQ (c.dial.view, 0);
    EXPECT_GT (c.dial.repaints, before);
    // After 47 falling ticks the level is 0.5 * 0.86^47, about -67.6 dB and so under the floor.
    // substring (1) drops the sign before the comparison.
    EXPECT_EQ (EmbraDial::valueText (c.dial.view, c.dial.value).substring (1), juce::String::charToString ((juce::juce_wchar) 0x221e));
    // The processor has to forget the editor before the unique_ptr deletes it at the end of the
    // scope.
    p.editorBeingDeleted (editor.get());
}

TEST (EmbraEditor, LightFaceAndFullHaloFromEightDb)
{
    auto render = [] (bool light, float reduction)
    {
        vyr::lightTheme = light;
        EmbraDial dial;
        dial.setBounds (0, 0, 300, 300);
        dial.show (1, reduction);
        juce::Image image (juce::Image::ARGB, 300, 300, true);
        juce::Graphics g (image);
        dial.paint (g);
        return image;
    };
    // Just inside the face's top edge and just inside the inner halo ring.
    const auto dark = render (false, 0.0f), light = render (true, 0.0f);
    EXPECT_LT (dark.getPixelAt (150, 64).getBrightness(), 0.15f);
    EXPECT_GT (light.getPixelAt (150, 64).getBrightness(), 0.85f);

    const auto weak = render (false, 0.0f), strong = render (false, 8.0f), stronger = render (false, 11.0f);
    const auto centreOf = [] (const juce::Image& i) { return i.getPixelAt (150, 105); };
    EXPECT_GT (centreOf (strong).getSaturation(), centreOf (weak).getSaturation());
    // The halo stops growing at 8 dB, so 11 dB must give exactly the same pixel.
    EXPECT_EQ (centreOf (strong), centreOf (stronger));
    // The theme flag is global and would carry the light face into later tests.
    vyr::lightTheme = false;
}

TEST (EmbraEditor, OpensAndClosesWhileAudioRunsWithoutLeaks)
{
    EmbraProcessor p;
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
                                   for (int ch = 0; ch < 2; ++ch)
                                       buffer.setSample (ch, i, 0.5f * std::sin (phase));
                               const juce::ScopedLock lock (p.getCallbackLock());
                               p.processBlock (buffer, midi);
                           }
                       });
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        auto& embra = dynamic_cast<EmbraEditor&> (*editor);
        // A SafePointer turns null when its component is deleted, which shows below that the
        // content went with its editor.
        juce::Component::SafePointer<juce::Component> content (embra.getModuleContent());
        for (int t = 0; t < 5; ++t)
            embra.runTimerOnce();
        p.editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (content, nullptr);
        EXPECT_EQ (p.getActiveEditor(), nullptr);
    }
    // The thread uses p and stop by reference, so it must be joined before they go out of scope;
    // destroying a joinable std::thread would also end the program.
    stop = true;
    audio.join();
}

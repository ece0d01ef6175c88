/*
 * Tests the noise remover's editor against a live processor, without a host or a real timer. The
 * fixture owns both; `play` feeds blocks to the processor and calls the editor's timer by hand, so
 * what the views show depends on the number of ticks and not on the clock. Many tests write the
 * engine's public flags or peaks directly, tick once and read the views back. Two plain tests
 * check the pure axis, text and meter arithmetic that the editor tests build on. The last test
 * opens and closes editors while a second thread processes audio.
 */
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/murle/MurleEditor.h"
#include "modules/murle/MurleProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/modules/murle/MurleTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mod_murle;

namespace
{
class MurleEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The theme is a global shared with other tests, so it is set here and put back in
        // TearDown.
        vyr::lightTheme = false;
        // Without this, a window file from an earlier run could decide the size that the layout
        // test expects to be 1100 x 700.
        vyr::getWindowFile (vyr::vyr_murle::kit()).deleteFile();
        // The block size must stay equal to the 512 that `play` and the audio thread below use.
        processor.prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        closeEditor();
        vyr::lightTheme = false;
    }

    // Call it only while no editor is open: JUCE hands back the editor that is already active, and
    // `reset` would then delete the object it has just stored.
    MurleEditor& openEditor()
    {
        editor.reset (dynamic_cast<MurleEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    // The processor must hear of the deletion first, as it keeps a pointer to its active editor.
    // The null check lets TearDown run after a test that has closed the editor itself.
    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    MurleContent& content() { return editor->getMurleContent(); }

    // Plays a signal block by block, ticking the editor every third block (about 33 ms).
    void play (const std::vector<float>& signal, bool tick = true)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        int b = 0;
        // Both channels get the same mono signal, and a tail shorter than 512 is dropped. For
        // 48000 samples that makes 93 blocks (47616 samples) and 31 ticks, the last one after
        // block 92.
        for (size_t start = 0; start + 512 <= signal.size(); start += 512, ++b)
        {
            // Refilled for each block, because processBlock writes its output into the same
            // buffer.
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, signal.data() + start, 512);
            processor.processBlock (buffer, midi);
            if (tick && editor != nullptr && b % 3 == 2)
                editor->runTimerOnce();
        }
    }

    MurleProcessor processor;
    // Declared after the processor, so that it is destroyed before it even if TearDown did not
    // run.
    std::unique_ptr<MurleEditor> editor;
};
} // namespace

TEST_F (MurleEditorTest, OpensWithTheLayoutTableAndKnobTexts)
{
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    auto& c = content();
    const std::pair<juce::Component*, juce::Rectangle<int>> rows[] = {
        { &c.header, { 0, 0, 1100, 92 } },           { &c.spectrum, { 31, 119, 698, 318 } },
        { &c.reduction, { 818, 122, 200, 240 } },    { &c.learnButton, { 780, 382, 180, 44 } },
        { &c.autoSwitch, { 972, 382, 86, 44 } },     { &c.threshold, { 46, 484, 118, 158 } },
        { &c.sensitivity, { 196, 484, 118, 158 } },  { &c.smooth, { 346, 484, 118, 158 } },
        { &c.breath, { 496, 484, 118, 158 } },       { &c.keepBreaths, { 684, 492, 190, 22 } },
        { &c.listen, { 684, 530, 190, 22 } },        { &c.humCut, { 684, 568, 190, 22 } },
        { &c.inMeter, { 878, 490, 40, 148 } },       { &c.grMeter, { 928, 490, 40, 148 } },
        { &c.outMeter, { 978, 490, 40, 148 } },
    };
    for (const auto& [child, bounds] : rows)
        EXPECT_EQ (child->getBounds(), bounds) << child->getName();
    EXPECT_EQ (c.spectrum.getParentComponent(), &c);
    EXPECT_EQ (vyr::vyr_murle::productColours().first, 0xff1fe0a6u);

    const auto minus = vyr::minusSign();
    EXPECT_EQ (c.reduction.getValueText(), minus + "18 dB");
    EXPECT_EQ (c.breath.getValueText(), "KEEP 80 %");
    // The bottom of the threshold's range reads as a word, and a reduction of 0 carries no minus
    // sign. No tick runs before the texts are read.
    vyr::setParameterPlainValue (*processor.parameters.getParameter ("threshold"), -80.0f);
    vyr::setParameterPlainValue (*processor.parameters.getParameter ("reduction"), 0.0f);
    EXPECT_EQ (c.threshold.getValueText(), "OFF");
    EXPECT_EQ (c.reduction.getValueText(), "0 dB");
}

TEST (MurleSpectrumMaths, AxesReadOutAndProgressBar)
{
    // Axes at their ends.
    EXPECT_FLOAT_EQ (MurleSpectrum::frequencyToX (20.0f, 698.0f), 0.0f);
    EXPECT_NEAR (MurleSpectrum::frequencyToX (20000.0f, 698.0f), 698.0f, 1.0e-3f);
    // The level axis spreads 84 dB over 300 pixels and leaves 18 above it.
    EXPECT_FLOAT_EQ (MurleSpectrum::levelToY (-8.0f, 318.0f), 18.0f);
    EXPECT_FLOAT_EQ (MurleSpectrum::levelToY (-92.0f, 318.0f), 318.0f);

    // The read-out follows a fall at once and climbs back 0.04 dB per tick, never above 0.
    EXPECT_FLOAT_EQ (MurleSpectrum::nextHold (0.0f, -12.0f), -12.0f);
    EXPECT_FLOAT_EQ (MurleSpectrum::nextHold (-12.0f, -3.0f), -11.96f);
    // -0.02 + 0.04 would be +0.02, so the result is held at 0.
    EXPECT_FLOAT_EQ (MurleSpectrum::nextHold (-0.02f, 0.0f), 0.0f);
    EXPECT_EQ (MurleSpectrum::removedText (-12.34f), vyr::minusSign() + "12.3");
    // -0.04 rounds to zero, and the sign has to go with it: no "-0.0".
    EXPECT_EQ (MurleSpectrum::removedText (-0.04f), "0.0");
    EXPECT_EQ (MurleSpectrum::removedText (0.0f), "0.0");

    // A full bar is 252 pixels wide; progress outside 0..1 is clamped, so 3.0 also gives 252 and
    // -0.5 gives 0.
    const std::pair<float, float> bars[] = { { -0.5f, 0.0f }, { 0.0f, 0.0f }, { 0.5f, 126.0f }, { 1.0f, 252.0f }, { 3.0f, 252.0f } };
    for (const auto& [progress, width] : bars)
        EXPECT_FLOAT_EQ (MurleSpectrum::progressWidth (progress), width) << progress;
}

TEST_F (MurleEditorTest, SpectrumFollowsTheEngineAndSkipsTinyPrints)
{
    openEditor();
    auto& spectrum = content().spectrum;
    EXPECT_FALSE (spectrum.getHasData());
    editor->runTimerOnce();
    EXPECT_FALSE (spectrum.getHasData()) << "nothing arrived yet";

    // A noise display of 8 bins is copied but never drawn.
    {
        // The inner scope frees the lock before the tick, which needs it to copy the display.
        const juce::SpinLock::ScopedLockType lock (processor.engine.noiseDisplayLock);
        processor.engine.noiseDisplayBins = 8;
        processor.engine.noiseDisplayFresh = true;
    }
    editor->runTimerOnce();
    EXPECT_FALSE (spectrum.getHasPrint());
    // The cleared flag proves that the data was taken, though no print is shown for it.
    EXPECT_FALSE (processor.engine.noiseDisplayFresh);

    // A busy display lock is skipped, not waited for.
    {
        // The spin lock is not re-entrant and the tick runs on this same thread, so an editor that
        // waited for the lock would hang the test here.
        const juce::SpinLock::ScopedLockType lock (processor.engine.noiseDisplayLock);
        processor.engine.noiseDisplayBins = 257;
        processor.engine.noiseDisplayFresh = true;
        editor->runTimerOnce();
        EXPECT_FALSE (spectrum.getHasPrint());
    }

    const auto track = murle_test::noisyVoice (48000.0, 3.0, 0.06f, 0.004f, 0.0f);
    play (track.mix);
    EXPECT_TRUE (spectrum.getHasData());
    EXPECT_TRUE (spectrum.getHasPrint());
    // One point for every 2 pixels, both ends included: 698 / 2 + 1 = 350.
    ASSERT_EQ (spectrum.getVoiceCurve().size(), 350u);
    ASSERT_EQ (spectrum.getPrintCurve().size(), 350u);

    // Around the vowel's first formant its harmonics stand far above the noise estimate.
    const auto column = [] (float hz) { return (size_t) juce::roundToInt (MurleSpectrum::frequencyToX (hz, 698.0f) / 2.0f); };
    // Both start far under the axis's lower end of -92 dB, so any drawn point replaces them.
    float voicePeak = -200.0f, printPeak = -200.0f;
    for (auto j = column (500.0f); j <= column (1000.0f); ++j)
    {
        voicePeak = std::max (voicePeak, spectrum.getVoiceCurve()[j]);
        printPeak = std::max (printPeak, spectrum.getPrintCurve()[j]);
    }
    EXPECT_GT (voicePeak, printPeak + 20.0f);
    // Above the bottom of the axis, so the 20 dB gap is not won by an empty print curve.
    EXPECT_GT (printPeak, -92.0f);
    EXPECT_LT (spectrum.getRemovedHoldDb(), -3.0f);

    // With no new audio the spectra settle and the curves keep their length.
    for (int i = 0; i < 40; ++i)
        editor->runTimerOnce();
    EXPECT_EQ (spectrum.getVoiceCurve().size(), 350u);
}

TEST_F (MurleEditorTest, LearnButtonClicksAndItsStates)
{
    openEditor();
    auto& button = content().learnButton;
    // Calls mouseUp directly with a position local to the button, which is 180 x 44; no mouseDown
    // comes before it.
    auto release = [&] (int x, int y)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                                  juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button,
                                  juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false);
        button.mouseUp (e);
    };

    release (200, 10); // outside
    EXPECT_FALSE (processor.engine.learnRequested.load());
    // The last pixel inside the button, at its lower right corner.
    release (179, 43);
    EXPECT_TRUE (processor.engine.learnRequested.load());
    // The click only leaves a request: the text stays until a block has been processed and a tick
    // has seen the new state.
    EXPECT_EQ (button.currentText(), "LEARN NOISE");

    // Just under a second of noise, which starts the pass but must not finish it.
    play (murle_test::pinkNoise (48000, 0.01f));
    EXPECT_TRUE (processor.engine.learning.load());
    EXPECT_EQ (button.currentText(), "LEARNING...");
    EXPECT_GT (button.getProgress(), 0.4f);
    // Cleared by hand, so that a click which did get through would show as true again.
    processor.engine.learnRequested = false;
    release (10, 10);
    EXPECT_FALSE (processor.engine.learnRequested.load()) << "a click during a pass is ignored";

    play (murle_test::pinkNoise (48000 * 11 / 10, 0.01f, 3), false); // the pass ends between ticks
    editor->runTimerOnce();
    EXPECT_EQ (button.currentText(), "NOISE LEARNED");
    // The tick that starts the flash already counts, so 59 more bring back the idle text.
    EXPECT_EQ (button.getFlashTicks(), 59);
    for (int i = 0; i < 59; ++i)
        editor->runTimerOnce();
    EXPECT_EQ (button.currentText(), "LEARN NOISE");

    // A pass that ended while the editor was closed shows no flash.
    closeEditor();
    // Set on the engine itself, as there is no button now; three seconds are more than a pass
    // takes.
    processor.engine.learnRequested = true;
    play (murle_test::pinkNoise (48000 * 3, 0.01f, 4));
    // This editor has not seen the pass running, so its first tick finds no change from learning
    // to learned.
    openEditor();
    editor->runTimerOnce();
    EXPECT_EQ (content().learnButton.currentText(), "LEARN NOISE");
}

TEST_F (MurleEditorTest, HeaderMenuLatencyAndClear)
{
    openEditor();
    auto& c = content();
    auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        // The items are copied out because the menu passed in is a temporary that is gone after
        // the call.
        std::vector<juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back (it.getItem());
        return items;
    };

    auto items = itemsOf (c.buildHeaderMenu());
    ASSERT_EQ (items.size(), 7u);
    EXPECT_TRUE (items[0].isSectionHeader);
    EXPECT_EQ (items[0].text, "LATENCY");
    EXPECT_EQ (items[1].text, "LIVE  (low latency, for recording)");
    EXPECT_TRUE (items[1].isTicked);
    EXPECT_EQ (items[2].text, "STUDIO  (best quality, for mixing)");
    EXPECT_FALSE (items[2].isTicked);
    EXPECT_EQ (items[4].text, "Clear learned noise print");
    EXPECT_FALSE (items[4].isEnabled) << "nothing learned yet";
    EXPECT_EQ (items[6].itemID, 5);

    // The handler is called with the item's id, so no menu has to open. The quality parameter
    // reads 1 for STUDIO and 0 for LIVE.
    c.onHeaderMenuResult (MurleContent::studioItem);
    EXPECT_EQ (processor.parameters.getParameter ("quality")->getValue(), 1.0f);
    EXPECT_TRUE (itemsOf (c.buildHeaderMenu())[2].isTicked);
    // JUCE reports 0 when a menu is dismissed without a choice; the quality must stay as it was.
    c.onHeaderMenuResult (0);
    EXPECT_EQ (processor.parameters.getParameter ("quality")->getValue(), 1.0f);
    c.onHeaderMenuResult (MurleContent::liveItem);
    EXPECT_EQ (processor.parameters.getParameter ("quality")->getValue(), 0.0f);

    processor.engine.learnRequested = true;
    play (murle_test::pinkNoise (48000 * 3, 0.01f));
    ASSERT_TRUE (processor.engine.printLearned.load());
    EXPECT_TRUE (itemsOf (c.buildHeaderMenu())[4].isEnabled);
    c.onHeaderMenuResult (MurleContent::clearItem);
    EXPECT_TRUE (processor.engine.clearRequested.load());
    // The menu only sets a request, which the engine carries out while processing: one silent
    // block is enough.
    play (std::vector<float> (512, 0.0f));
    EXPECT_FALSE (processor.engine.printLearned.load());
}

TEST (MurleMeters, BallisticsDecayHoldAndFall)
{
    float display = 0.0f, peak = 0.0f;
    int hold = 0;
    // Display, peak and hold live in the caller and carry over from step to step, so the order of
    // the calls below matters.
    auto step = [&] (float level) { stepMeterBallistics (level, display, peak, hold); };
    step (0.5f);
    EXPECT_FLOAT_EQ (display, 0.5f);
    EXPECT_FLOAT_EQ (peak, 0.5f);
    // The step that set the peak is the first of its 45 ticks; these 44 use up the rest.
    for (int i = 0; i < 44; ++i)
        step (0.0f);
    EXPECT_NEAR (display, 0.5f * std::pow (0.86f, 44.0f), 1.0e-6f);
    EXPECT_FLOAT_EQ (peak, 0.5f) << "held 45 ticks";
    step (0.0f);
    // From here the peak loses a tenth per step: 0.5, 0.45, 0.405.
    EXPECT_FLOAT_EQ (peak, 0.45f);
    step (0.0f);
    EXPECT_FLOAT_EQ (peak, 0.405f);
    // 0.3 is above the decayed display, which jumps up to it at once, but below the falling peak
    // of 0.405 x 0.9 = 0.3645, which goes on falling.
    step (0.3f);
    EXPECT_FLOAT_EQ (display, 0.3f);
    EXPECT_FLOAT_EQ (peak, 0.405f * 0.9f) << "under the falling peak";
    step (0.9f);
    EXPECT_FLOAT_EQ (peak, 0.9f);
}

TEST_F (MurleEditorTest, MetersFollowTheEngineAndFallWithoutAudio)
{
    openEditor();
    play (murle_test::pinkNoise (48000, 0.1f));
    auto& c = content();
    EXPECT_GT (c.inMeter.getLevel(), 0.5f);
    EXPECT_GT (c.outMeter.getPeak(), 0.0f);
    EXPECT_LT (c.grMeter.getPeak(), 0.0f) << "no peak marker on GR";
    EXPECT_GT (c.grMeter.getLevel(), 0.0f);
    // A new peak, then silence: it stands 45 ticks in all, then falls.
    const float peak = 0.9f;
    // Written straight into the engine; no block runs from here on that could replace the value.
    processor.engine.inputPeak = peak;
    editor->runTimerOnce();
    processor.engine.inputPeak = 0.0f;
    processor.engine.outputPeak = 0.0f;
    for (int i = 0; i < 44; ++i)
        editor->runTimerOnce();
    EXPECT_FLOAT_EQ (c.inPeak, peak);
    editor->runTimerOnce();
    EXPECT_FLOAT_EQ (c.inPeak, peak * 0.9f);
    // 44 ticks in the loop and one after it make 45 decays.
    EXPECT_NEAR (c.inDisplay, peak * std::pow (0.86f, 45.0f), 1.0e-6f);
}

TEST_F (MurleEditorTest, RendersTheSpectrumAndTheLearningOverlayInBothThemes)
{
    auto& e = openEditor();
    processor.engine.learnRequested = true;
    play (murle_test::pinkNoise (48000, 0.01f));
    ASSERT_TRUE (processor.engine.learning.load());

    for (bool light : { false, true })
    {
        vyr::lightTheme = light;
        // The flag was set directly, so the toggle's callback is called by hand to pass the change
        // on.
        content().header.themeToggle.onChange();
        // At scale 1 a pixel of the image is a unit of the 1100 x 700 layout, so the positions
        // below can be added up from its table.
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        // The overlay box sits in the middle of the spectrum (31 + 349, 119 + 159).
        const auto centre = image.getPixelAt (31 + 349, 119 + 152);
        if (light)
            EXPECT_GT (centre.getBrightness(), 0.9f);
        else
            EXPECT_LT (centre.getBrightness(), 0.1f);
        // Its progress bar: product colour at the left end, track at the far right.
        const auto bar = image.getPixelAt (31 + 349 - 150 + 26, 119 + 159 - 35 + 60);
        // The product colour 1fe0a6 has a green of 224, well over this limit in either theme.
        EXPECT_GT (bar.getGreen(), 150) << light;
    }
}

TEST_F (MurleEditorTest, OpeningAndClosingWhileAudioRunsLeaksNothing)
{
    std::atomic<bool> running { true };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;
                           // Exactly one block long, and copied in afresh each time since
                           // processing overwrites the buffer.
                           const auto noise = murle_test::pinkNoise (512, 0.05f);
                           while (running)
                           {
                               for (int ch = 0; ch < 2; ++ch)
                                   buffer.copyFrom (ch, 0, noise.data(), 512);
                               processor.processBlock (buffer, midi);
                           }
                       });
    auto cycle = [&] (int i, bool render)
    {
        auto& e = openEditor();
        // These pointers turn null when their component is deleted, which shows after closing that
        // no view outlived its editor.
        juce::Component::SafePointer<juce::Component> views[] = { &content(), &content().spectrum, &content().learnButton,
                                                                  &content().reduction };
        // Each cycle uses another size at the layout's 1100:700 ratio, from 660 x 420 up to 1610 x
        // 1025 for i = 19.
        e.setSize (660 + 50 * i, juce::roundToInt ((660 + 50 * i) * 700.0 / 1100.0));
        for (int t = 0; t < 5; ++t)
            e.runTimerOnce();
        if (render)
            (void) e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        closeEditor();
        // The attachments' pending notifications are messages: let them go.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        for (const auto& view : views)
            EXPECT_EQ (view, nullptr) << i;
    };
    // Warm-up: what is created once and kept would otherwise count as left behind by the measured
    // cycles.
    for (int i = 0; i < 3; ++i)
        cycle (i, true); // fonts, caches, and a render of each
    std::size_t allocations = 0, frees = 0;
    {
        vyr_test::ScopedAllocationCounter counter;
        for (int i = 0; i < 20; ++i)
            cycle (i, false);
        // Both counts are read inside the counter's scope, before the thread is joined and the
        // checks run.
        allocations = counter.getAllocationCount();
        frees = counter.getFreeCount();
    }
    // The thread uses `running` and the processor by reference, so it has to be joined before
    // either goes away.
    running = false;
    audio.join();
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    // One open editor makes hundreds of allocations; what stays behind is the framework's own
    // bookkeeping of a few per cycle, not an editor.
    EXPECT_GT (allocations, 20u * 200u);
    // Signed: frees of blocks made before the counter started can outnumber the new allocations.
    EXPECT_LT ((long long) allocations - (long long) frees, 20ll * 40ll);
}

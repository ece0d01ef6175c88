/*
 * Drives a real NimbraProcessor and its editor and checks what the user would see: bounds, texts,
 * slider positions, smoothed readouts and rendered pixels. Tests change parameters, presets or the
 * engine's readout atomics, tick the display by hand with runTimerOnce where time matters, then
 * read the state of the content's child components. The curve, level scale and footer text are
 * checked through static functions of the screen, without an open editor. Theme and window width
 * live in files outside the processor, so the fixture clears them around each test.
 */
#include "kit/ScaledEditor.h"
#include "kit/ValueText.h"
#include "kit/Theme.h"
#include "modules/nimbra/NimbraEditor.h"
#include "modules/nimbra/NimbraProcessor.h"
#include "tests/modules/nimbra/NimbraTestHelpers.h"

#include <gtest/gtest.h>

using namespace mod_nimbra;

namespace
{
class NimbraEditorTest : public ::testing::Test
{
protected:
    // Deletes the whole presets folder as well as the theme and window files, so whatever was
    // stored there is gone after a run. Without this a width or theme left by one test would
    // change how the next editor opens.
    void SetUp() override
    {
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (vyr::vyr_nimbra::kit()).deleteFile();
        processor.presets.getPresetsFolder().deleteRecursively();
    }

    // The editor goes first, while the processor it refers to is still alive and before the files
    // are removed.
    void TearDown() override
    {
        closeEditor();
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (vyr::vyr_nimbra::kit()).deleteFile();
        processor.presets.getPresetsFolder().deleteRecursively();
    }

    // The fixture takes ownership of the returned editor. Call closeEditor before opening again:
    // createEditorIfNeeded hands back an editor that is still active, and reset would then delete
    // the very object it had just been given.
    NimbraEditor& openEditor()
    {
        editor.reset (dynamic_cast<NimbraEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    // The processor has to hear of the deletion before it happens, or it would keep a pointer to a
    // dead editor. Does nothing when no editor is open, so TearDown may call it after a test has
    // closed its own.
    void closeEditor()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    NimbraContent& content() { return editor->getNimbraContent(); }

    // Takes the value in the parameter's own units, such as -3 for a trim of -3 dB; switches take
    // 0 or 1.
    void set (const char* id, float v) { vyr::setParameterPlainValue (*processor.parameters.getParameter (id), v); }

    // Declared before the editor so that it is destroyed after it.
    NimbraProcessor processor;
    std::unique_ptr<NimbraEditor> editor;
};

const juce::Rectangle<float> curvePanel { 26.0f, 110.0f, 300.0f, 150.0f };
} // namespace

TEST_F (NimbraEditorTest, OpensWithTheModuleColoursAndTheLayoutTable)
{
    // Chosen before the editor exists, so the header must pick up the preset's name while opening.
    // The 70 % silk further down comes from this program too, as only trim is set by hand.
    processor.setCurrentProgram (3);
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 700);
    EXPECT_EQ (vyr::vyr_nimbra::productColours().first, 0xff59d8ffu);
    EXPECT_EQ (vyr::vyr_nimbra::productColours().second, 0xffb48cffu);

    auto& c = content();
    EXPECT_EQ (c.header.title, "VYR-NIMBRA");
    EXPECT_EQ (c.header.subtitle, "VOCAL AIR ENHANCER");
    EXPECT_EQ (c.header.presetBox.presetName, "R&B Silk");

    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = { { &c.header, { 0, 0, 1100, 92 } },      { &c.screen, { 32, 120, 1036, 316 } },
                         { &c.presence, { 79, 484, 110, 150 } }, { &c.air, { 274, 484, 110, 150 } },
                         { &c.silk, { 470, 484, 110, 150 } },    { &c.trim, { 699, 502, 80, 120 } },
                         { &c.mix, { 819, 502, 80, 120 } },      { &c.clean, { 938, 510, 130, 22 } },
                         { &c.stereo, { 938, 548, 130, 22 } },   { &c.bypass, { 938, 586, 130, 22 } } };
    // The row number doubles as the child index, so the table has to stay in the order the
    // children are added.
    for (int i = 0; i < (int) std::size (rows); ++i)
    {
        EXPECT_EQ (rows[i].child->getBounds(), rows[i].bounds) << i;
        EXPECT_EQ (c.getChildComponent (i), rows[i].child) << i;   // the order they were added in
        EXPECT_TRUE (rows[i].child->isVisible());
    }

    EXPECT_EQ (c.presence.label, "PRESENCE");
    EXPECT_EQ (c.trim.label, "TRIM");
    EXPECT_EQ (c.stereo.label, "STEREO AIR");
    set ("trim", -3.0f);
    EXPECT_EQ (c.trim.getValueText(), vyr::minusSign() + "3.0 dB");
    EXPECT_EQ (c.silk.getValueText(), "70 %");
    // Both start as true, so the check passes only if the call clears both and clicks go through
    // the screen.
    bool self = true, children = true;
    c.screen.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

TEST_F (NimbraEditorTest, WindowFileWidthsOutsideTheLimitsOpenAtTheDesignWidth)
{
    // A width within the limits is kept, with the height in proportion: 900 gives 900 * 700 / 1100
    // = 572.7, so 573. Too wide, too narrow and empty all fall back to 1100.
    const std::pair<const char*, int> cases[] = { { "3000", 1100 }, { "900", 900 }, { "500", 1100 }, { "", 1100 } };
    for (const auto& [text, width] : cases)
    {
        ASSERT_TRUE (vyr::getWindowFile (vyr::vyr_nimbra::kit()).replaceWithText (text));
        auto& e = openEditor();
        EXPECT_EQ (e.getWidth(), width) << text;
        EXPECT_EQ (e.getHeight(), juce::roundToInt (width * 700.0 / 1100.0)) << text;
        closeEditor();
        EXPECT_EQ (vyr::getWindowFile (vyr::vyr_nimbra::kit()).loadFileAsString(), text);  // never written back
    }
}

TEST_F (NimbraEditorTest, PresetArrowsWrapToDefaultAndMoveTheControls)
{
    openEditor();
    auto& c = content();
    // Trim and bypass are moved off their defaults to show that no preset step touches them; clean
    // is switched off so that the preset can be seen turning it on.
    set ("trim", 4.0f);
    set ("bypass", 1.0f);
    set ("clean", 0.0f);

    c.header.prevButton.onClick();              // from "Default": back to the last entry
    EXPECT_EQ (c.header.presetBox.presetName, "Parallel Sparkle");
    EXPECT_DOUBLE_EQ (c.mix.slider.getValue(), 50.0);
    EXPECT_DOUBLE_EQ (c.air.slider.getValue(), 100.0);
    EXPECT_TRUE (c.clean.isOn());

    c.header.nextButton.onClick();              // past the last one: wraps to "Default"
    EXPECT_EQ (c.header.presetBox.presetName, "Default");
    EXPECT_EQ (processor.presets.currentName, "Default");
    EXPECT_DOUBLE_EQ (c.presence.slider.getValue(), 40.0);
    EXPECT_DOUBLE_EQ (c.silk.slider.getValue(), 40.0);
    EXPECT_DOUBLE_EQ (c.mix.slider.getValue(), 100.0);

    for (int i = 0; i < 7; ++i)
        c.header.nextButton.onClick();
    EXPECT_EQ (c.header.presetBox.presetName, "Wide Air");
    EXPECT_TRUE (c.stereo.isOn());
    EXPECT_DOUBLE_EQ (c.trim.slider.getValue(), 4.0);
    EXPECT_TRUE (c.bypass.isOn());
}

TEST_F (NimbraEditorTest, AirNumberFollowsTheEngineRisingByHalfAndFallingBy15Percent)
{
    openEditor();
    auto& screen = content().screen;
    auto& readout = processor.engine.readout;

    struct Step { float engineDb, shown; };
    // Rising goes half of the way per tick: 0, 3, 4.5, 5.25. Falling keeps 85 %: 5.25 * 0.85 =
    // 4.4625, then 3.793125.
    const Step steps[] = { { 6.0f, 3.0f }, { 6.0f, 4.5f }, { 6.0f, 5.25f }, { 0.0f, 4.4625f }, { 0.0f, 3.793125f } };
    for (const auto& s : steps)
    {
        readout.airDb.store (s.engineDb);
        editor->runTimerOnce();
        EXPECT_NEAR (screen.getAirSmoothed(), s.shown, 1.0e-5f);
    }
    EXPECT_NEAR (screen.getPhase(), 5 * 0.012f, 1.0e-6f);

    // The history ring: the newest level sits just before writeIndex, the oldest at it.
    readout.levelDb.store (-20.0f);
    readout.hissLimitDb.store (-33.0f);
    editor->runTimerOnce();
    // The five ticks above filled slots 0 to 4, so this one writes slot 5 and slot 6 still holds
    // its starting -100. Another 114 ticks make 120 in all and bring the index round to 0.
    EXPECT_EQ (screen.getWriteIndex(), 6);
    EXPECT_EQ (screen.getLevelHistory()[5], -20.0f);
    EXPECT_EQ (screen.getLevelHistory()[6], -100.0f);
    EXPECT_EQ (screen.getHissLimitDb(), -33.0f);
    for (int i = 0; i < 114; ++i)
        editor->runTimerOnce();
    EXPECT_EQ (screen.getWriteIndex(), 0);
}

TEST_F (NimbraEditorTest, ParticlesAreTheSameCloudEveryTime)
{
    NimbraScreen a (processor), b (processor);
    // Same seed and same order of draws as the screen: angle, radius, size, speed. Each nextFloat
    // advances the generator, so swapping two of these lines breaks the match.
    juce::Random random (7);
    const auto& first = a.getParticles()[0];
    EXPECT_FLOAT_EQ (first.angle, 6.2831855f * random.nextFloat());
    EXPECT_FLOAT_EQ (first.radius, 1.02f + 0.35f * random.nextFloat());
    EXPECT_FLOAT_EQ (first.size, 0.8f + 1.8f * random.nextFloat());
    EXPECT_FLOAT_EQ (first.speed, 0.2f + 0.8f * random.nextFloat());
    for (int i = 0; i < NimbraScreen::particleCount; ++i)
    {
        const auto& p = a.getParticles()[(size_t) i];
        const auto& q = b.getParticles()[(size_t) i];
        EXPECT_TRUE (p.angle == q.angle && p.radius == q.radius && p.size == q.size && p.speed == q.speed) << i;
        EXPECT_TRUE (p.radius >= 1.02f && p.radius <= 1.37f && p.speed >= 0.2f && p.speed <= 1.0f) << i;
    }
}

TEST_F (NimbraEditorTest, AirCurveIsFlatAtZeroAndStaysInsideThePanelAtFullAir)
{
    for (float f : { 20.0f, 200.0f, 4200.0f, 9000.0f, 19000.0f })
        EXPECT_NEAR (NimbraScreen::curveDb (48000.0, 0.0f, 0.0f, f), 0.0f, 1.0e-4f) << f;

    // The second argument lifts the region round 4200 Hz, the third the top end, leaving 100 Hz
    // almost untouched.
    EXPECT_NEAR (NimbraScreen::curveDb (48000.0, 6.0f, 0.0f, 4200.0f), 6.0f, 0.01f);
    EXPECT_NEAR (NimbraScreen::curveDb (48000.0, 0.0f, 12.0f, 20000.0f), 12.0f, 0.3f);
    EXPECT_GT (NimbraScreen::curveDb (48000.0, 0.0f, 12.0f, 12000.0f), 8.5f);
    EXPECT_NEAR (NimbraScreen::curveDb (48000.0, 0.0f, 12.0f, 100.0f), 0.0f, 0.05f);

    // 16 dB fill the height from the 0 dB line to 34 pixels under the top, so +12 dB stays inside.
    const auto zeroY = curvePanel.getBottom() - 46.0f;
    // With the panel above, zeroY is 260 - 46 = 214 and a dB is 70 / 16 = 4.375 pixels, so +12 dB
    // lands at 161.5, below the limit of 144.
    const auto pxPerDb = (zeroY - curvePanel.getY() - 34.0f) / 16.0f;
    EXPECT_GT (zeroY - 12.0f * pxPerDb, curvePanel.getY() + 34.0f);

    // The display follows the engine's rate, and low rates draw a finite curve too.
    for (double rate : { 8000.0, 16000.0, 22050.0 })
        for (float f : { 20.0f, 3000.0f, 7000.0f, 20000.0f })
            EXPECT_TRUE (std::isfinite (NimbraScreen::curveDb (rate, 6.0f, 12.0f, f))) << rate << " " << f;
}

TEST_F (NimbraEditorTest, CleanGuardTextsAndLevelScale)
{
    // The separator is not ASCII, so the bytes need CharPointer_UTF8 to be read correctly.
    EXPECT_EQ (NimbraScreen::cleanGuardFooter (true),
               juce::String (juce::CharPointer_UTF8 ("NO NOISE ADDED  \xc2\xb7  HARSHNESS CONTROLLED")));
    EXPECT_EQ (NimbraScreen::cleanGuardFooter (false), "AIR ALWAYS ON");

    const juce::Rectangle<float> panel (710.0f, 110.0f, 300.0f, 150.0f);
    EXPECT_FLOAT_EQ (NimbraScreen::levelY (panel, -10.0f), 144.0f);  // top line y + 34
    EXPECT_FLOAT_EQ (NimbraScreen::levelY (panel, 0.0f), 144.0f);
    EXPECT_FLOAT_EQ (NimbraScreen::levelY (panel, -80.0f), 230.0f);  // bottom line y + ph - 30
    EXPECT_FLOAT_EQ (NimbraScreen::levelY (panel, -120.0f), 230.0f);
    // Linear between the two ends: -45 is midway from -10 to -80, and 187 is midway from 144 to
    // 230. Levels beyond either end are held there.
    EXPECT_FLOAT_EQ (NimbraScreen::levelY (panel, -45.0f), 187.0f);
}

TEST_F (NimbraEditorTest, RendersWhatTheEngineReportsInBothThemes)
{
    // Run a vocal with full air through the processor, tick the display, render it.
    auto& e = openEditor();
    set ("clean", 0.0f);
    set ("air", 100.0f);
    set ("silk", 0.0f);
    processor.prepareToPlay (48000.0, 512);
    const auto voice = nimbra_test::breathyVowel (48000.0, 1.0);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Only full blocks are fed, with one display tick after each; a shorter remainder is dropped.
    for (size_t start = 0; start + 512 <= voice.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, voice.data() + start, 512);
        processor.processBlock (buffer, midi);
        e.runTimerOnce();
    }
    // Rising by half per tick, seven ticks at a steady 12 dB already show 12 - 12 / 128 = 11.906.
    EXPECT_GT (content().screen.getAirSmoothed(), 11.9f);

    juce::Image images[2];
    for (bool light : { false, true })
    {
        vyr::lightTheme = light;
        // Called by hand because setting the flag directly bypasses the toggle.
        content().header.themeToggle.onChange();
        images[light ? 1 : 0] = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    }

    for (const auto& image : images)
    {
        // Orb: the arc is lit all the way at 12 dB: its last segment (+153 degrees) shows a product colour.
        const auto cx = 32.0f + 518.0f, cy = 120.0f + 162.0f;
        const auto angle = 2.670354f;
        // The angle runs clockwise from the top and y grows downwards, hence sine for x and minus
        // cosine for y. From the centre (550, 282) this gives pixel (608, 395). The snapshot's
        // scale of 1 keeps image pixels equal to editor coordinates.
        const auto px = juce::roundToInt (cx + std::sin (angle) * 127.0f), py = juce::roundToInt (cy - std::cos (angle) * 127.0f);
        const auto lit = image.getPixelAt (px, py);
        EXPECT_GT (lit.getBlue(), 150) << px << "," << py;
        EXPECT_NE (lit, vyr::paletteColour (11));
    }
    // The themes differ where the background shows.
    EXPECT_NE (images[0].getPixelAt (600, 690), images[1].getPixelAt (600, 690));
}

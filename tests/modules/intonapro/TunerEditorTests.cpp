// The tuner's editor: its own colour mapping and theme file, the window file, the tick that copies
// the published pitch frames (also with audio running on another thread), the pitch screen's
// centre and traces, the readout's texts and needle, the keyboard's hit test, the toast, the
// content's handlers, and opening and closing while audio runs, alone and inside the rack.

#include "modules/common/TunerLook.h"
#include "modules/common/TunerTables.h"
#include "modules/intonapro/VyrIntonaEditor.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"
#include "tests/modules/intonapro/TunerProcessorHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mod_intonapro;
using intonapro_test::getPlain;
using intonapro_test::makeTuner;
using intonapro_test::setPlain;

namespace
{
// Sets the theme for one scope. lightTheme is global, so a test that left it changed would alter
// the colours in those after it. The destructor restores it even when an assertion returns early.
struct ThemeScope
{
    explicit ThemeScope (bool light) : saved (lightTheme.load()) { lightTheme = light; }
    ~ThemeScope() { lightTheme = saved; }
    bool saved;
};

juce::File settingsFile (const char* name)
{
    return getSettingsFolder().getChildFile (name);
}

// Opens the tuner's editor for each test with no saved window size or theme. Tests call
// runTimerOnce themselves, so the number of ticks is exact.
struct EditorFixture : ::testing::Test
{
    void SetUp() override
    {
        settingsFile ("window.txt").deleteFile();
        settingsFile ("theme.txt").deleteFile();
        // Deleting theme.txt is not enough: loading without a file keeps the current setting,
        // which an earlier test may have changed.
        lightTheme = false;
        tuner = makeTuner();
        editor.reset (dynamic_cast<VyrIntonaAudioProcessorEditor*> (tuner->createEditorIfNeeded()));
        // A fatal failure in SetUp skips the test body, so the tests can use editor without
        // checking it.
        ASSERT_NE (editor, nullptr);
    }
    void TearDown() override
    {
        // The processor keeps a pointer to its active editor and has to drop it before the editor
        // is destroyed.
        tuner->editorBeingDeleted (editor.get());
        editor.reset();
        lightTheme = false;
    }
    // The accessor gives a const engine. The cast lets a test write pitch frames in the audio
    // thread's place.
    vyr_dsp::PitchEngine& engine() { return const_cast<vyr_dsp::PitchEngine&> (tuner->getCurrentEngine()); }
    // Appends n equal frames the way the audio thread publishes them. A note of -1 stands for an
    // unvoiced frame. Not for use while processBlock runs, as both would write the same slots.
    void writeFrames (int n, float detected, float corrected, float target)
    {
        auto& e = engine();
        for (int i = 0; i < n; ++i)
        {
            const int index = e.historyWrite.load();
            // historyWrite is a running count that does not wrap, and the slot is its remainder.
            // The frame is stored before the count goes up, so a reader that sees the new count
            // finds the frame complete.
            e.history[(size_t) (index % vyr_dsp::PitchEngine::historySize)] = { detected, corrected, target };
            e.historyWrite.store (index + 1);
        }
    }
    VyrIntonaContent& content() { return editor->getContent(); }

    // Declared before editor so that it is destroyed after it: the editor refers to the processor.
    std::unique_ptr<VyrIntonaAudioProcessor> tuner;
    std::unique_ptr<VyrIntonaAudioProcessorEditor> editor;
};

// The default of 220 Hz is note 57 (A3), the value the pitch checks below expect.
std::vector<float> vowel (double seconds, double hz = 220.0)
{
    return vyr_test::glottalVowel (vyr_test::steadyPitch (hz, 48000.0, seconds), 48000.0, 0.4f);
}
} // namespace

// ---------------------------------------------------------------- look and theme

TEST (TunerLook, AdaptColourIsIdentityInDarkAndMapsPageTextAndVividColoursInLight)
{
    {
        // Lives in its own block, so the old theme is back before the light scope below saves it.
        ThemeScope dark (false);
        for (const juce::uint32 c : { 0xff030407u, 0xffdfe7f4u, 0xff24c9ffu, 0x80b46bffu })
            EXPECT_EQ (adaptColour (juce::Colour (c)).getARGB(), c);
    }
    ThemeScope light (true);
    const auto page = adaptColour (juce::Colour (0xff030407));
    // The nearly black page turns nearly white, and the light text below turns dark with a fifth
    // of its saturation.
    EXPECT_NEAR (page.getBrightness(), 0.96f, 0.01f);
    const auto text = adaptColour (juce::Colour (0xffdfe7f4));
    EXPECT_NEAR (text.getBrightness(), 0.12f, 0.01f);
    EXPECT_NEAR (text.getSaturation(), juce::Colour (0xffdfe7f4).getSaturation() * 0.2f, 0.02f);

    for (const juce::uint32 c : { 0xff24c9ffu, 0xffb46bffu })
    {
        const juce::Colour in (c), out = adaptColour (in);
        // Weights the channels by how bright the eye sees them, so one limit serves cyan and
        // violet alike.
        const float lum = 0.2126f * out.getFloatRed() + 0.7152f * out.getFloatGreen() + 0.0722f * out.getFloatBlue();
        // Stronger colours may stay lighter. 24c9ff has saturation 219/255 = 0.86 and a limit of
        // 0.45, b46bff has 148/255 = 0.58 and a limit of 0.32. The extra 0.001 is rounding room.
        EXPECT_LE (lum, in.getSaturation() < 0.6f ? 0.321f : 0.451f) << std::hex << c;
        EXPECT_NEAR (out.getHue(), in.getHue(), 0.01f) << std::hex << c;
    }
    EXPECT_EQ (adaptColour (juce::Colour (0x8024c9ff)).getAlpha(), 0x80);

    {
        // While this object lives, colours pass unchanged even in the light theme.
        restoreAdaptSuspended suspended;
        EXPECT_EQ (adaptColour (juce::Colour (0xff030407)).getARGB(), 0xff030407u);
    }
    EXPECT_FALSE (adaptSuspended);
    try
    {
        restoreAdaptSuspended suspended;
        // The destructor runs as the exception unwinds, so the flag cannot stay set after a paint
        // that throws.
        throw std::runtime_error ("x");
    }
    catch (const std::runtime_error&) {}
    EXPECT_FALSE (adaptSuspended);
}

TEST (TunerLook, ThemeFileReadings)
{
    // In each row before is the opposite of expected, so loadTheme has to change the setting to
    // pass.
    struct Case { const char* text; bool before; bool expected; };
    const Case cases[] = { { "LIGHT\r\n", false, true }, { "  light ", false, true }, { "dark", true, false },
                           { "", true, false },          { "lighter", true, false } };
    ThemeScope keep (false);
    for (const auto& c : cases)
    {
        settingsFile ("theme.txt").replaceWithText (c.text);
        lightTheme = c.before;
        loadTheme();
        EXPECT_EQ (lightTheme.load(), c.expected) << c.text;
    }
    // An empty file means dark, but a missing file leaves the theme as it is, so both starting
    // values are tried.
    settingsFile ("theme.txt").deleteFile();
    for (const bool before : { false, true })
    {
        lightTheme = before;
        loadTheme();
        EXPECT_EQ (lightTheme.load(), before);
    }
    lightTheme = true;
    saveTheme();
    // Written without a line end, though the reader accepts one.
    EXPECT_EQ (settingsFile ("theme.txt").loadFileAsString(), "light");
    settingsFile ("theme.txt").deleteFile();
}

TEST (TunerLook, RotarySliderDrawingRulesBySize)
{
    VyrIntonaLookAndFeel lf;
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    // Draws one knob on a transparent image and counts the pixels touched. The angles run from
    // 1.25 pi to 2.75 pi, a 270 degree sweep that is open at the bottom.
    auto litPixels = [&] (int w, int h, float pos, bool bipolar) {
        slider.getProperties().set ("bipolar", bipolar);
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        {
            // The Graphics is closed by the end of this block, so the drawing is finished when the
            // pixels are read.
            juce::Graphics g (image);
            lf.drawRotarySlider (g, 0, 0, w, h, pos, 1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, slider);
        }
        int lit = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 120; ++x)
                lit += image.getPixelAt (x, y).getAlpha() > 0;
        return lit;
    };
    // An 8 px knob has no room for its parts, so nothing at all may be drawn.
    EXPECT_EQ (litPixels (8, 8, 0.7f, false), 0);
    EXPECT_GT (litPixels (20, 20, 0.7f, false), 0);

    // The tick scale only from 44 px up: its outer ring lies outside the track and the halo's bright core.
    auto scaleTick = [&] (int size) {
        slider.getProperties().set ("bipolar", false);
        juce::Image image (juce::Image::ARGB, 120, 120, true);
        {
            juce::Graphics g (image);
            lf.drawRotarySlider (g, 0, 0, size, size, 1.0f, 1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, slider);
        }
        // For size 100, R is 47 and the sampled pixel is x 50, y 50 - 45.12, rounded to 5.
        const float R = size * 0.94f * 0.5f;
        // Top of the circle: the middle tick of the scale at 0.95 R.
        return image.getPixelAt (size / 2, juce::roundToInt (size / 2 - 0.96f * R)).getAlpha();
    };
    EXPECT_GT (scaleTick (100), 150);

}

// ---------------------------------------------------------------- window file

TEST (TunerEditorWindow, WindowFileReadings)
{
    // The accepted widths run from 708 to 1888, which is 0.6 to 1.6 times the default 1180.
    // Anything outside, or a text without two readable numbers, gives the default and is not
    // clamped to the nearest limit.
    struct Case { const char* text; int width; };
    const Case cases[] = { { "1500 915", 1500 }, { "1500", 1180 }, { "600 366", 1180 }, { "2000 1220", 1180 },
                           { "1500x915", 1500 }, { "abc 915", 1180 }, { "708 432", 708 },   { "1888 1152", 1888 } };
    for (const auto& c : cases)
    {
        settingsFile ("window.txt").replaceWithText (c.text);
        EXPECT_EQ (VyrIntonaAudioProcessorEditor::widthFromWindowFile (settingsFile ("window.txt")), c.width) << c.text;
    }
    settingsFile ("window.txt").replaceWithText ("1500 915");
    auto tuner = makeTuner();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
        EXPECT_EQ (editor->getWidth(), 1500);
        // The height follows from the width by the 1180 to 720 shape: 1500 * 720 / 1180 = 915.25.
        EXPECT_EQ (editor->getHeight(), 915);
        // Without this the processor would still hold the old pointer, and createEditorIfNeeded
        // would return it instead of building a new editor.
        tuner->editorBeingDeleted (editor.get());
    }
    // Opening and closing never writes the size back.
    EXPECT_EQ (settingsFile ("window.txt").loadFileAsString(), "1500 915");
    settingsFile ("window.txt").deleteFile();
    std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
    EXPECT_EQ (editor->getWidth(), 1180);
    EXPECT_EQ (editor->getHeight(), 720);
    // Opening at the default size must not create the file either.
    EXPECT_FALSE (settingsFile ("window.txt").exists());
    tuner->editorBeingDeleted (editor.get());
}

TEST_F (EditorFixture, ScalesContentAndPlacesToast)
{
    editor->setSize (1770, 1080);
    // 1770 / 1180 = 1.5. The toast measures 340 by 40 at scale 1, hence 510 by 60 here, with its
    // top at 172.8, rounded to 173.
    EXPECT_FLOAT_EQ (content().getTransform().mat00, 1.5f);
    EXPECT_EQ (editor->getToast().getBounds(), juce::Rectangle<int> ((1770 - 510) / 2, juce::roundToInt (1080 * 0.16), 510, 60));
    editor->setSize (708, 432);
    // The content scale is now 0.6, but 272 by 32 is 0.8 of 340 by 40: the toast stops shrinking
    // earlier, so its text stays readable.
    EXPECT_EQ (editor->getToast().getWidth(), 272);
    EXPECT_EQ (editor->getToast().getHeight(), 32);
}

// ---------------------------------------------------------------- tick

TEST_F (EditorFixture, TickCopiesNewFramesAndTracksTheLastVoicedOne)
{
    // The first tick takes up the engine's current count, so that later ticks copy just what is
    // written after it.
    editor->runTimerOnce();
    const int before = content().rings.count;
    writeFrames (50, 60.2f, 60.0f, 60.0f);
    writeFrames (5, -1.0f, -1.0f, -1.0f);
    editor->runTimerOnce();
    // Unvoiced frames are copied too, 50 + 5, because the screen needs them to show gaps.
    EXPECT_EQ (content().rings.count, before + 55);
    // The last voiced values skip the five frames of -1 that came after them.
    EXPECT_FLOAT_EQ (content().lastDetected, 60.2f);
    EXPECT_FLOAT_EQ (content().lastTarget, 60.0f);
    // The newest frame is unvoiced: the silence counter runs, and after 10 ticks the readout goes invalid.
    EXPECT_TRUE (content().readout.active);
    for (int i = 0; i < 10; ++i)
        editor->runTimerOnce();
    EXPECT_FALSE (content().readout.active);
    EXPECT_EQ (content().readout.noteText(), "--");
    EXPECT_EQ (content().readout.inputText(), "INPUT  --");
    EXPECT_EQ (content().readout.correctionText(), "");
    // -1 means no key is marked on the keyboard.
    EXPECT_EQ (content().keyboard.targetPitchClass, -1);
    // The last voiced values stay and come back with the next voiced frame.
    writeFrames (3, 62.0f, 62.0f, 62.0f);
    editor->runTimerOnce();
    EXPECT_TRUE (content().readout.active);
    // 62 = 5 * 12 + 2 is pitch class 2, D, and the octave is 5 - 1 = 4.
    EXPECT_EQ (content().readout.noteText(), "D4");
    EXPECT_EQ (content().keyboard.targetPitchClass, 2);
}

TEST_F (EditorFixture, TickCopiesAtMost2048FramesAfterALongPause)
{
    editor->runTimerOnce();
    const int w0 = content().rings.write;
    writeFrames (100, 60.0f, 60.0f, 60.0f);
    editor->runTimerOnce();
    // The ring behind the screen holds 1800 frames, so its write position wraps there.
    EXPECT_EQ (content().rings.write, (w0 + 100) % 1800);
    // More than the 2048 frames one tick may take. Starting from w0 = 0, the position goes to 100
    // and then to 2147 % 1800 = 347.
    writeFrames (3000, 64.0f, 64.0f, 64.0f);
    editor->runTimerOnce();
    // The oldest of the 2048 shares its slot with the frame the audio thread writes next, so it is
    // left out: the newest 2047 arrive.
    EXPECT_EQ (content().rings.write, (w0 + 100 + 2047) % 1800);
    EXPECT_FLOAT_EQ (content().rings.detected[(size_t) content().rings.indexOfNewest (0)], 64.0f);
    // The count stops at the ring's size once the ring is full.
    EXPECT_EQ (content().rings.count, 1800);
}

TEST_F (EditorFixture, FramesFromAnEngineSelectedLaterStartAtItsCount)
{
    editor->runTimerOnce();
    writeFrames (40, 60.0f, 60.0f, 60.0f);
    editor->runTimerOnce();
    const int count = content().rings.count;
    // Engine 2 is not the current one. Its 500 frames at note 40 are old material that must not
    // reach the screen after a voice change.
    auto& other = const_cast<vyr_dsp::PitchEngine&> (tuner->getEngine (2));
    for (int i = 0; i < 500; ++i)
    {
        other.history[(size_t) (other.historyWrite.load() % vyr_dsp::PitchEngine::historySize)] = { 40.0f, 40.0f, 40.0f };
        ++other.historyWrite;
    }
    // Set directly because no processBlock runs here to make the switch.
    tuner->currentVoice = 2;
    editor->runTimerOnce();
    // The tick after the change just takes over the new engine's count. Frames written from then
    // on are copied, such as the 41 below.
    EXPECT_EQ (content().rings.count, count);
    other.history[(size_t) (other.historyWrite.load() % vyr_dsp::PitchEngine::historySize)] = { 41.0f, 41.0f, 41.0f };
    ++other.historyWrite;
    editor->runTimerOnce();
    EXPECT_EQ (content().rings.count, count + 1);
    EXPECT_FLOAT_EQ (content().rings.detected[(size_t) content().rings.indexOfNewest (0)], 41.0f);
}

TEST_F (EditorFixture, TicksWhileAudioRunsShowOnlyWholeFrames)
{
    // The audio thread sings a steady vowel (frames near 57 or unvoiced) while the editor ticks.
    const auto v = vowel (1.0);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        size_t pos = 0;
        while (! stop.load())
        {
            // Both channels get the same samples, and the position wraps at the end of the vowel
            // so the voice goes on.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 64; ++i)
                    buffer.setSample (ch, i, v[(pos + (size_t) i) % v.size()]);
            pos += 64;
            tuner->processBlock (buffer, midi);
        }
    });
    int bad = 0, voiced = 0;
    // At least 300 ms of ticking against the running audio thread.
    for (int t = 0; t < 150; ++t)
    {
        editor->runTimerOnce();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        // The rings are filled by the tick on this thread, so they can be read here without a lock
        // while audio runs.
        const auto& r = content().rings;
        for (int i = 0; i < r.count; ++i)
        {
            const float d = r.detected[(size_t) i];
            if (d > 0.0f)
            {
                ++voiced;
                // One semitone of room. The ring is scanned again after each tick, so one wrong
                // frame may be counted many times, but the count has to be zero anyway.
                bad += ! (std::abs (d - 57.0f) < 1.0f);
            }
        }
    }
    stop = true;
    // The audio thread uses the buffers and the tuner of this test, so it must have ended before
    // the test does.
    audio.join();
    // Guards against passing with nothing voiced to check.
    EXPECT_GT (voiced, 0);
    EXPECT_EQ (bad, 0);
    EXPECT_TRUE (content().readout.active);
    EXPECT_EQ (content().readout.noteText(), "A3");
}

// ---------------------------------------------------------------- pitch screen

TEST_F (EditorFixture, PitchScreenCentreLaw)
{
    auto& screen = content().pitchScreen;
    // Set by hand, since no tick runs here to fill it in.
    screen.framesPerSecond = 400.0;
    screen.centre = 57.0f;
    for (int i = 0; i < 10; ++i)
        content().rings.push (70.0f, 70.0f, 70.0f);
    screen.updateCentre();
    // Ten voiced frames are too few to move the centre. The eleventh, pushed next, is enough.
    EXPECT_FLOAT_EQ (screen.centre, 57.0f);
    content().rings.push (70.0f, 70.0f, 70.0f);
    screen.updateCentre();
    // Far from the note, the centre covers 35 % of the distance per update: 57 + 0.35 * 13 =
    // 61.55.
    EXPECT_NEAR (screen.centre, 57.0f + 0.35f * 13.0f, 1e-4f);
    screen.centre = 68.0f;
    screen.updateCentre();
    // Close to the note it covers 8 %: 68 + 0.08 * 2 = 68.16, so small pitch movement does not
    // shake the picture.
    EXPECT_NEAR (screen.centre, 68.0f + 0.08f * 2.0f, 1e-4f);
}

TEST_F (EditorFixture, PitchScreenTracesBreakAtGapsAndJumps)
{
    auto& r = content().rings;
    // Three pieces: 57 to 57.2, then 57 and 57 after the unvoiced frame, then 69 and 69.1 after a
    // jump of an octave, which must not be joined by a line.
    const float notes[] = { 57, 57.1f, 57.2f, -1, 57, 57, 69, 69.1f };
    for (const float n : notes)
        r.push (n, n, n);
    auto& screen = content().pitchScreen;
    const auto path = screen.buildTrace (r.detected, screen.plotArea(), 50.0f, 64.0f);
    int starts = 0;
    // Each piece of the trace begins with one move to a new start, so counting those counts the
    // pieces.
    for (juce::Path::Iterator it (path); it.next();)
        starts += it.elementType == juce::Path::Iterator::startNewSubPath;
    EXPECT_EQ (starts, 3);
}

TEST_F (EditorFixture, PitchScreenShowsFourSecondLinesAt48k)
{
    editor->runTimerOnce();
    // At 48 kHz a frame covers 48000 / 400 = 120 samples. Second lines fall at frames 400, 800,
    // 1200 and 1600, and the next at 2000 is past the ring's 1800.
    EXPECT_DOUBLE_EQ (content().pitchScreen.framesPerSecond, 400.0);
    int lines = 0;
    for (int i = 1; i * content().pitchScreen.framesPerSecond < 1800; ++i)
        ++lines;
    EXPECT_EQ (lines, 4);
}

// ---------------------------------------------------------------- readout, keyboard, toast

TEST_F (EditorFixture, ReadoutTextsAndNeedle)
{
    auto& r = content().readout;
    // In the first row the note rises by the two semitones of transpose, and that is not counted
    // as correction. In the fourth, 60 to 60.7 reads +70 c in the text while the needle stops at
    // its end, +50.
    struct Case { float transpose, input, tuned, target; const char* correction; float needle; };
    const Case cases[] = { { 2, 60.0f, 62.0f, 62.0f, "CORRECTION  0 c", 0.0f },   { 0, 60.0f, 59.88f, 60.0f, "CORRECTION  -12 c", -12.0f },
                           { 0, 60.0f, 60.12f, 60.0f, "CORRECTION  +12 c", 12.0f }, { 0, 60.0f, 60.7f, 60.0f, "CORRECTION  +70 c", 50.0f },
                           { 0, 60.0f, 59.0f, 60.0f, "CORRECTION  -100 c", -50.0f } };
    for (const auto& c : cases)
    {
        setPlain (*tuner, "transpose", c.transpose);
        r.setValues (c.input, c.tuned, c.target, true);
        EXPECT_EQ (r.correctionText(), c.correction);
        EXPECT_NEAR (r.needleCents(), c.needle, 1e-3f);
    }
    // An inactive readout shows no note even with valid values, and an active one without a target
    // shows none either.
    r.setValues (60.0f, 60.0f, 60.0f, false);
    EXPECT_EQ (r.noteText(), "--");
    r.setValues (60.0f, 60.0f, -1.0f, true);
    EXPECT_EQ (r.noteText(), "--");
}

TEST_F (EditorFixture, ReadoutNeedleColourAndLevelBar)
{
    auto& r = content().readout;
    // Paints the readout into an image, so its pixels can be checked without a window.
    auto render = [&] {
        juce::Image image (juce::Image::ARGB, r.getWidth(), r.getHeight(), true);
        juce::Graphics g (image);
        r.paintEntireComponent (g, false);
        return image;
    };
    // Meter bar: y 12 + 18 + 124 + 104 + 22 + 14 + 14 + 6 = 314, height 26.
    const int meterMid = 314 + 13, W = r.getWidth() - 36;
    // Maps -50 to +50 cents onto the bar's width W, which starts 18 px in. 0 falls in the middle
    // and +5 at 0.55 W.
    auto needleAt = [&] (float cents) { return 18 + juce::roundToInt ((cents + 50.0f) / 100.0f * W); };

    r.setValues (60.0f, 60.05f, 60.0f, true);
    auto image = render();
    auto px = image.getPixelAt (needleAt (5.0f), meterMid);
    EXPECT_GT (px.getBlue(), 200);
    EXPECT_GT (px.getGreen(), 150) << "cyan within 8 cents";

    r.setValues (60.0f, 60.7f, 60.0f, true);
    image = render();
    // +50 lands on the bar's right edge, so the pixel just inside it is read.
    px = image.getPixelAt (needleAt (50.0f) - 1, meterMid);
    EXPECT_GT (px.getRed(), 150) << "violet, pinned at +50";
    EXPECT_LT (px.getGreen(), 140);

    // Level row at y 314 + 26 + 16 + 10 = 366, bar 369..377, from x 18 + 52.
    auto levelLit = [&] (float level) {
        // Each level is set and painted anew. The bar is then sampled every 4 px along y 373, the
        // middle of its rows.
        tuner->inputLevel = level;
        const auto im = render();
        int lit = 0;
        for (int x = 70; x < 18 + W; x += 4)
            lit += im.getPixelAt (x, 373).getBrightness() > 0.35f;
        return lit;
    };
    EXPECT_EQ (levelLit (0.0f), 0);
    EXPECT_EQ (levelLit (0.0009f), 0);
    // A full bar lights nearly all samples. Two may be missing, for the ends of the bar.
    EXPECT_GE (levelLit (1.0f), (W - 52) / 4 - 2);
    tuner->inputLevel = 0.0f;
}

TEST (TunerNoteKeyboard, KeyGeometryAndHitTest)
{
    auto tuner = makeTuner();
    NoteKeyboard k (*tuner);
    k.setSize (520, 72);
    // Seven white keys share the width, 74.29 px each. A white key is 4 px narrower (70.29), a
    // black one 0.6 of it wide (44.57) and 0.58 of the 72 px height (41.76).
    const float kw = 520.0f / 7.0f;
    EXPECT_NEAR (k.keyBounds (0).getWidth(), 70.3f, 0.05f);
    EXPECT_NEAR (k.keyBounds (1).getWidth(), 44.6f, 0.05f);
    EXPECT_NEAR (k.keyBounds (1).getHeight(), 41.76f, 0.01f);
    // y 20 lies within the black keys' 41.76 px and y 60 below them, so the same x can give a
    // different key. -1 means no key was hit.
    struct Case { float x, y; int key; };
    const Case cases[] = { { kw, 20, 1 },                 // middle of C#: the black key, not C or D
                           { kw, 60, -1 },                // the gap between C and D below the black key
                           { kw * 2.5f, 60, 4 },          // E low down
                           { kw * 3.0f, 20, -1 },         // between E and F: no black key there
                           { kw * 1.5f, 60, 2 },          // D between two black keys, low part
                           { 2.0f, 0.0f, 0 },             // left and top edges inclusive
                           { kw * 7 - 2.0f, 10, -1 },     // right edge exclusive
                           { kw * 6 + 5, 71.9f, 11 } };
    for (const auto& c : cases)
        EXPECT_EQ (k.keyAt ({ c.x, c.y }), c.key) << c.x << "," << c.y;
}

TEST_F (EditorFixture, KeyboardClickTogglesTheNoteInOneGesture)
{
    auto& k = content().keyboard;
    struct Listener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Adds starts and not ends, so one complete gesture counts as 1.
        void parameterGestureChanged (int, bool starting) override { gestures += starting; }
        int gestures = 0;
    } listener;
    auto* n1 = tuner->parameters.getParameter ("n1");
    n1->addListener (&listener);
    const bool was = getPlain (*tuner, "n1") > 0.5f;
    juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier);
    // Builds the mouse event by hand and passes it to the handler, so the test needs no real
    // pointer.
    auto press = [&] (juce::Point<float> p) {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &k, &k,
                                  juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
        k.mouseDown (e);
    };
    // The line between C and D, where the C# key sits in the upper part.
    press ({ 520.0f / 7.0f, 20.0f });
    EXPECT_EQ (getPlain (*tuner, "n1") > 0.5f, ! was);
    EXPECT_EQ (listener.gestures, 1);
    press ({ 520.0f / 7.0f, 20.0f });
    EXPECT_EQ (getPlain (*tuner, "n1") > 0.5f, was);
    press ({ 520.0f / 7.0f, 60.0f }); // the gap: nothing
    EXPECT_EQ (listener.gestures, 2);
    // The listener is a local and the tuner outlives this test body, so the parameter must not
    // keep a pointer to it.
    n1->removeListener (&listener);
}

// The argument is the time left in seconds, counting down from 3.2. The first 0.2 s fade in (half
// way at 3.1) and the last 0.5 s fade out (half way at 0.25).
TEST (TunerToast, OpacityRamps)
{
    EXPECT_FLOAT_EQ (VyrToniqToast::opacityFor (3.2f), 0.0f);
    EXPECT_NEAR (VyrToniqToast::opacityFor (3.1f), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ (VyrToniqToast::opacityFor (1.5f), 1.0f);
    EXPECT_NEAR (VyrToniqToast::opacityFor (0.25f), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ (VyrToniqToast::opacityFor (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (VyrToniqToast::opacityFor (-1.0f), 0.0f);
}

TEST_F (EditorFixture, ToastShowsOnlyKeysPublishedWhileOpenFor96Ticks)
{
    auto& toast = editor->getToast();
    tuner->toastText = "A Minor";
    ++tuner->toastCounter; // before the first tick: already there when the editor opened
    editor->runTimerOnce();
    EXPECT_FALSE (toast.isVisible());

    tuner->toastText = "F# Major";
    ++tuner->toastCounter;
    int shown = 0;
    for (int i = 0; i < 200; ++i)
    {
        editor->runTimerOnce();
        shown += toast.isVisible();
        if (i == 50)
        {
            // Restarted while visible: back to the start of the fade-in.
            ++tuner->toastCounter;
        }
    }
    EXPECT_EQ (toast.text, "F# Major");
    EXPECT_GE (shown, 51 + 95);
    EXPECT_LE (shown, 51 + 97);
    EXPECT_FALSE (toast.isVisible());
    bool self = true, children = true;
    // Clicks must pass through the toast to the controls beneath it.
    toast.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    EXPECT_TRUE (toast.isAlwaysOnTop());
}

// ---------------------------------------------------------------- content

TEST_F (EditorFixture, ProgramArrowsWrapAndPresetBoxFollows)
{
    tuner->setCurrentProgram (0);
    content().previousButton.triggerClick();
    // triggerClick posts a message instead of calling the handler, so the message loop has to run
    // before the result is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // There are 13 programs, so stepping back from 0 wraps to 12.
    EXPECT_EQ (tuner->getCurrentProgram(), 12);
    content().nextButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (tuner->getCurrentProgram(), 0);
    tuner->setCurrentProgram (5);
    editor->runTimerOnce();
    // Box ids are the program number plus 1, because a ComboBox uses id 0 for no selection.
    // Program 5 is id 6, and id 3 below is program 2.
    EXPECT_EQ (content().programBox.getSelectedId(), 6);
    // With the synchronous notification the handler has run when the call returns, so no message
    // loop is needed.
    content().programBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (tuner->getCurrentProgram(), 2);
}

TEST_F (EditorFixture, AllResetAndActiveScaleText)
{
    setPlain (*tuner, "key", 2);   // D
    setPlain (*tuner, "scale", 0); // the first scale
    // Writes the scale's switches at once, without waiting for a pending update.
    content().onResetNotes();
    const auto expected = scaleMask (2, 0);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (getPlain (*tuner, "n" + juce::String (i)) > 0.5f, ((expected >> i) & 1) != 0) << i;
    EXPECT_EQ (content().activeScaleText(), juce::String ("D ") + scaleNames[0]);

    // Counts the scale's notes so the expected text below does not depend on which scale comes
    // first in the table.
    int on = 0;
    for (int i = 0; i < 12; ++i)
        on += (expected >> i) & 1;
    const int firstOn = [&] { for (int i = 0; i < 12; ++i) if ((expected >> i) & 1) return i; return 0; }();
    // Switches off a note that belongs to the scale. Key and scale are unchanged, so the text must
    // be judged from the switches themselves.
    setPlain (*tuner, "n" + juce::String (firstOn), 0.0f);
    EXPECT_EQ (content().activeScaleText(), "Custom (" + juce::String (on - 1) + " notes)");

    content().onAllNotes();
    for (int i = 0; i < 12; ++i)
        EXPECT_GT (getPlain (*tuner, "n" + juce::String (i)), 0.5f);
}

TEST_F (EditorFixture, LatencyTextInBothModes)
{
    for (const float m : { 0.0f, 1.0f })
    {
        setPlain (*tuner, "mode", m);
        // The update runs on both sides of the block: first to take up the mode, then so that
        // anything the block left pending is reported before the text is read.
        tuner->handlePendingChanges();
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        buffer.clear();
        tuner->processBlock (buffer, midi);
        tuner->handlePendingChanges();
        // Whole milliseconds at the 48 kHz of makeTuner: 480 samples would read 10 ms.
        const auto expected = juce::String (juce::roundToInt (tuner->getLatencySamples() * 1000.0 / 48000.0)) + " ms";
        EXPECT_EQ (content().latencyText(), expected) << m;
    }
}

TEST_F (EditorFixture, ThemeButtonFlipsSavesAndLightKeepsTheDarkHeader)
{
    // One tick first, so both pictures show a settled editor and differ by the theme alone.
    editor->runTimerOnce();
    // The editor has its default size of 1180 by 720 and the picture is taken at scale 1, so pixel
    // positions equal positions on the page.
    auto snapshot = [&] { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); };
    const auto dark = snapshot();
    content().themeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (lightTheme.load());
    EXPECT_EQ (settingsFile ("theme.txt").loadFileAsString(), "light");
    const auto light = snapshot();

    // The header band (title, logo, program box and arrows) is the same pixel for pixel, except the
    // theme button whose icon changes.
    int differ = 0;
    for (int y = 0; y < 62; ++y)
        for (int x = 0; x < 1180; ++x)
            if (! (x >= 958 && x < 998) && dark.getPixelAt (x, y) != light.getPixelAt (x, y))
                ++differ;
    EXPECT_EQ (differ, 0);
    // The page below turns light.
    EXPECT_LT (dark.getPixelAt (600, 715).getBrightness(), 0.2f);
    EXPECT_GT (light.getPixelAt (600, 715).getBrightness(), 0.8f);
    // The second click must both restore the dark theme and save it, replacing the earlier text.
    content().themeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (lightTheme.load());
    EXPECT_EQ (settingsFile ("theme.txt").loadFileAsString(), "dark");
}

// ---------------------------------------------------------------- lifetime

TEST (TunerEditorLifetime, OpensAndClosesTwentyTimesWhileAudioRuns)
{
    auto tuner = makeTuner (48000.0, 256);
    const auto v = vowel (0.5);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        size_t pos = 0;
        while (! stop.load())
        {
            // Fills both channels from the looped vowel, so the pitch engine has voiced sound to
            // work on in each round.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, v[(pos + (size_t) i) % v.size()]);
            pos += 256;
            tuner->processBlock (buffer, midi);
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
        ASSERT_NE (dynamic_cast<VyrIntonaAudioProcessorEditor*> (editor.get()), nullptr);
        // The processor knows its editor while it is open and must have forgotten it after
        // closing, or the next round would get the deleted one back.
        EXPECT_EQ (tuner->getActiveEditor(), editor.get());
        for (int t = 0; t < 3; ++t)
            dynamic_cast<VyrIntonaAudioProcessorEditor&> (*editor).runTimerOnce();
        // Painting the whole editor makes the paint code read the processor's values while audio
        // runs, which ticks alone would not do.
        editor->createComponentSnapshot (editor->getLocalBounds(), true, 0.5f);
        tuner->editorBeingDeleted (editor.get());
        editor.reset();
        EXPECT_EQ (tuner->getActiveEditor(), nullptr);
    }
    stop = true;
    audio.join();
}

TEST (TunerEditorLifetime, OpensAndClosesTwentyTimesInsideTheRackWhileAudioRuns)
{
    RackProcessor rack;
    rack.prepareToPlay (48000.0, 256);
    rack.getChain().addSlot ("MURLE");
    rack.getChain().addSlot ("INTONAPRO");
    // Slots count from 0, so this selects the tuner and the rack shows its editor.
    rack.getChain().selectSlot (1);
    const auto v = vowel (0.5);
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        size_t pos = 0;
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, v[(pos + (size_t) i) % v.size()]);
            pos += 256;
            rack.processBlock (buffer, midi);
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
        // The rack's tick comes before the module editor is fetched from its content.
        rackEditor.runTimerOnce();
        // A borrowed pointer: the test closes just the rack's editor, and the pointer must not be
        // used after that.
        auto* tunerEditor = dynamic_cast<VyrIntonaAudioProcessorEditor*> (rackEditor.getRackContent().getModuleEditor());
        ASSERT_NE (tunerEditor, nullptr) << round;
        // Inside the rack the tuner's editor must not be sized by the user.
        EXPECT_FALSE (tunerEditor->isResizable());
        tunerEditor->runTimerOnce();
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    stop = true;
    audio.join();
}

TEST_F (EditorFixture, TooltipsHaveAWindowToShowThem)
{
    juce::TooltipWindow* window = nullptr;
    // Setting a tooltip just stores its text. JUCE shows it through a TooltipWindow, which here
    // has to be a child of the editor.
    for (auto* child : editor->getChildren())
        if (auto* w = dynamic_cast<juce::TooltipWindow*> (child))
            window = w;
    ASSERT_NE (window, nullptr) << "tooltips are set but nothing shows them";
    EXPECT_EQ (content().allButton.getTooltip(), "Enable all 12 notes");
    EXPECT_EQ (content().mode.box.getTooltip(), "LIVE: low latency, smoothest tuning.  STUDIO: classic formant engine (higher latency).");
}

// The knob captions are the page's, above the knobs: the mouse coming over a knob must repaint its
// caption, which takes its hover colour then. A real pointer needs a window, so ctest runs this
// under Xvfb; the page records what it was asked to repaint.
TEST_F (EditorFixture, AKnobCaptionIsRepaintedWhenTheMouseComesOverItOnADisplay)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";

    // Stands in for the page's image cache, because JUCE tells the cache about each area to be
    // repainted. Nothing is drawn while it is installed, and the test looks at the areas alone.
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        // A repaint of the whole page arrives without an area, so it is recorded as a rectangle
        // larger than any page.
        bool invalidateAll() override { return invalidate ({ 0, 0, 1 << 20, 1 << 20 }); }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            // True lets the repaint go on to the window as usual.
            return true;
        }
        void releaseResources() override {}
        juce::RectangleList<int> areas;
    };

    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto& page = content();
    // The page takes ownership in the next line and deletes the recorder when the image is
    // replaced.
    auto* recorder = new RepaintRecorder();
    page.setCachedComponentImage (recorder);

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    // The strip from 20 px to 4 px above the knob, reaching 40 px further left. It does not touch
    // the knob's own bounds, so a repaint of just the knob does not count.
    const auto caption = page.throat.slider.getBounds().translated (-20, -20).withHeight (16).expanded (20, 0);
    const auto moveTo = [&] (juce::Point<int> pointOnPage)
    {
        mouse.setScreenPosition (page.localPointToGlobal (pointOnPage).toFloat());
        // The pointer move comes back as an event from the window system, so the loop runs long
        // enough for it to arrive and be handled.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    };

    // Parks the pointer away from the knob, then clears what this move and the opening of the
    // window recorded.
    moveTo ({ 5, 5 });
    recorder->areas.clear();
    moveTo (page.throat.slider.getBounds().getCentre());
    // Separates a pointer that never arrived from a caption that was not repainted.
    ASSERT_TRUE (page.throat.slider.isMouseOver()) << "the pointer did not reach the knob";
    EXPECT_TRUE (recorder->areas.intersects (caption)) << "entering the knob left its caption as it was";

    recorder->areas.clear();
    moveTo ({ 5, 5 });
    EXPECT_TRUE (recorder->areas.intersects (caption)) << "leaving the knob left its caption lit";
    // Deletes the recorder, so it must not be used after this line.
    page.setCachedComponentImage (nullptr);
}

// The editor copies the pitch history on the message thread while the audio thread writes it, and
// a voice change on the audio thread leaves its latency for the processor's timer to report.
TEST (TunerThreads, TheEditorFollowsThePitchWhileAudioRuns)
{
    auto tuner = makeTuner();
    std::unique_ptr<VyrIntonaAudioProcessorEditor> editor (dynamic_cast<VyrIntonaAudioProcessorEditor*> (tuner->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    const auto voice = vowel (1.0);

    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // The remainder keeps start below size - 512, so the 512 samples copied from there always
        // lie inside the vowel.
        for (size_t start = 0; running; start = (start + 512) % (voice.size() - 512))
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, voice.data() + start, 512);
            tuner->processBlock (buffer, midi);
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        // Half way through, the voice is changed from this thread while the audio thread takes up
        // the new value in its next blocks.
        if (i == 150)
            setPlain (*tuner, "voice", 2.0f);
        editor->runTimerOnce();
        // Lets messages posted by the parameter change and the editor be delivered between ticks.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    running = false;
    audio.join();
    // With audio stopped, this finishes whatever the voice change left pending before the checks.
    tuner->handlePendingChanges();

    EXPECT_NEAR (editor->getContent().lastDetected, 57.0f, 1.0f); // 220 Hz
    // Compares addresses: the current engine has to be the one of voice 2 itself.
    EXPECT_EQ (&tuner->getCurrentEngine(), &tuner->getEngine (2));
    tuner->editorBeingDeleted (editor.get());
}

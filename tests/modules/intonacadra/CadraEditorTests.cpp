/*
 * Exercises the editor end to end through a real tuner: settings files, window scaling, the toast,
 * the dial, the piano, the steppers, the style switch, the settings menu and the threading.
 * Fixture tests put pitch frames or parameter values into the tuner, advance the editor by hand
 * with runTimerOnce, then read the state of its child components or a rendered image. The settings
 * files and the lightTheme flag outlive each editor, so tests clear them first and restore them
 * afterwards. Whoever creates an editor has to report it to the tuner with editorBeingDeleted
 * before destroying it.
 */
#include "modules/intonacadra/CadraEditor.h"
#include "tests/TestSignals.h"
#include "tests/modules/intonacadra/CadraTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace cadra_test;
using mod_intonacadra::VyrIntonaCadraEditor;

namespace
{
juce::File settingsFile (const char* name)
{
    return mod_intonacadra::getSettingsFolder().getChildFile (name);
}

// One editor on a prepared tuner, with no settings files and the dark theme.
class CadraEditorFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both files are read while the editor is being created, so they have to be gone, and the
        // theme flag reset, before createEditorIfNeeded runs. Otherwise a size or theme left by
        // another test would leak into this one.
        settingsFile ("theme.txt").deleteFile();
        settingsFile ("window_cadra.txt").deleteFile();
        mod_intonacadra::lightTheme = false;
        tuner = makeTuner();
        editor.reset (dynamic_cast<VyrIntonaCadraEditor*> (tuner->createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs after a failed ASSERT in SetUp, when editor is still null. The
        // processor keeps a pointer to its active editor, so it must be told before the object is
        // destroyed.
        if (editor != nullptr)
            tuner->editorBeingDeleted (editor.get());
        editor.reset();
        mod_intonacadra::lightTheme = false;
        settingsFile ("theme.txt").deleteFile();
        settingsFile ("window_cadra.txt").deleteFile();
    }

    mod_intonacadra::CadraContent& content() { return editor->getContent(); }

    juce::Image render() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    // Writes frames into the active engine's history as the audio thread does.
    void pushFrame (float detected, float corrected, float target)
    {
        // historyWrite counts the frames ever written and is not itself an index; the slot is the
        // count modulo historySize. The frame is stored before the count is raised, so a reader
        // that sees the new count also finds the finished frame. The engine is looked up on each
        // call, so frames follow a voice change.
        auto& engine = const_cast<vyr_dsp::PitchEngine&> (tuner->getActiveEngine());
        const int n = engine.historyWrite.load();
        engine.history[(size_t) (n % vyr_dsp::PitchEngine::historySize)] = { detected, corrected, target };
        engine.historyWrite.store (n + 1);
    }

    // Declared before editor so that, with members destroyed in reverse order, the editor goes
    // before the processor it refers to.
    std::unique_ptr<VyrIntonaAudioProcessor> tuner;
    std::unique_ptr<VyrIntonaCadraEditor> editor;
};

juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area)
{
    // Sums each channel in double and truncates the mean to 8 bits. Alpha is ignored and the
    // result is opaque. The area must hold at least one pixel, because n is the divisor.
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}
} // namespace

TEST (CadraEditorWindow, WindowFileAndThemeFileReadings)
{
    settingsFile ("theme.txt").deleteFile();
    struct Case
    {
        const char* text; // nullptr: no file
        int size;
    };
    // Sizes from 480 to 1200 count, both ends included, and surrounding whitespace is ignored. A
    // number outside the range is not clamped: "1201" gives the default 640, just as unreadable
    // text, an empty file or no file does.
    const Case cases[] = { { nullptr, 640 }, { "1200", 1200 }, { " 480\n", 480 }, { "1201", 640 }, { "479", 640 }, { "abc", 640 }, { "", 640 } };
    for (const auto& c : cases)
    {
        if (c.text == nullptr)
            settingsFile ("window_cadra.txt").deleteFile();
        else
            settingsFile ("window_cadra.txt").replaceWithText (c.text);
        // Each case needs a new tuner and editor, created after the file is in place, since the
        // size is taken at creation.
        auto tuner = makeTuner();
        std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
        EXPECT_EQ (editor->getWidth(), c.size) << (c.text != nullptr ? c.text : "no file");
        EXPECT_EQ (editor->getHeight(), c.size);
        EXPECT_FALSE (mod_intonacadra::lightTheme.load());
        tuner->editorBeingDeleted (editor.get());
    }
    settingsFile ("window_cadra.txt").deleteFile();

    // The host can neither shrink, grow past the limits, nor stretch the square.
    {
        auto tuner = makeTuner();
        std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
        auto* limits = editor->getConstrainer();
        ASSERT_NE (limits, nullptr);
        EXPECT_EQ (limits->getMinimumWidth(), 480);
        EXPECT_EQ (limits->getMaximumWidth(), 1200);
        EXPECT_EQ (limits->getFixedAspectRatio(), 1.0);
        tuner->editorBeingDeleted (editor.get());
    }

    // The word is trimmed and matched whole, whatever its case, so "lightish" does not count as
    // light. The order matters: the flag is still true from the first case when "dark" is read,
    // which proves that the file actively switches it back.
    for (const auto& [text, light] : std::vector<std::pair<const char*, bool>> { { " LIGHT \n", true }, { "dark", false }, { "lightish", false } })
    {
        settingsFile ("theme.txt").replaceWithText (text);
        auto tuner = makeTuner();
        std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
        EXPECT_EQ (mod_intonacadra::lightTheme.load(), light) << text;
        tuner->editorBeingDeleted (editor.get());
    }
    settingsFile ("theme.txt").deleteFile();
    mod_intonacadra::lightTheme = false;
}

TEST_F (CadraEditorFixture, ScalesTheCanvasAndPlacesTheToast)
{
    editor->setSize (480, 480);
    EXPECT_NEAR (content().getTransform().mat00, 480.0f / 720.0f, 1e-6f);
    EXPECT_NEAR (content().getTransform().mat11, 480.0f / 720.0f, 1e-6f);
    // The toast stays centred: (480 - 272) / 2 = 104, and (1200 - 567) / 2 = 316 after truncation.
    // Its size does not simply follow the window, which grows 2.5 times here while the toast's
    // width grows only about 2.1 times.
    EXPECT_EQ (editor->getToast().getBounds(), juce::Rectangle<int> (104, 77, 272, 32));
    editor->setSize (1200, 1200);
    EXPECT_EQ (editor->getToast().getBounds(), juce::Rectangle<int> (316, 192, 567, 67));
}

TEST_F (CadraEditorFixture, GearTooltipHasAWindowToShowIt)
{
    // JUCE shows tooltip text only while a TooltipWindow exists, and getTooltip returns the text
    // either way, so both have to be checked. The search covers the editor's direct children only.
    juce::TooltipWindow* window = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* w = dynamic_cast<juce::TooltipWindow*> (child))
            window = w;
    ASSERT_NE (window, nullptr) << "the gear's tooltip is set but nothing shows it";
    EXPECT_EQ (content().gearButton.getTooltip(), "Settings");
}

TEST_F (CadraEditorFixture, ToastShowsTheLaterOfTwoKeysFor96Ticks)
{
    // The first tick takes the count it finds as its starting point, so a key announced before the
    // editor began ticking is not replayed.
    tuner->keyToastText = "E Major";
    ++tuner->keyToastCount; // before the first tick: no toast
    editor->runTimerOnce();
    EXPECT_FALSE (editor->getToast().isVisible());

    tuner->keyToastText = "D Major";
    ++tuner->keyToastCount;
    tuner->keyToastText = "A Minor";
    ++tuner->keyToastCount;
    // Two increments between ticks must give one toast with the latest text. Running 120 ticks,
    // more than the 96 expected, lets the toast end inside the loop, so one that lasted longer or
    // came up again would change the total.
    int shown = 0;
    for (int t = 0; t < 120; ++t)
    {
        editor->runTimerOnce();
        shown += editor->getToast().isVisible() ? 1 : 0;
        if (t == 0)
        {
            EXPECT_EQ (editor->getToast().text, "A Minor");
        }
    }
    EXPECT_EQ (shown, 96);
}

TEST_F (CadraEditorFixture, TickFeedsTheDialAndThePiano)
{
    editor->runTimerOnce();
    auto& dial = content().dial;
    EXPECT_FALSE (dial.isActive());
    EXPECT_EQ (dial.noteText(), "--");
    EXPECT_EQ (dial.frequencyText(), "SING");

    pushFrame (60.1f, 60.0f, 60.0f);
    pushFrame (-1.0f, -1.0f, -1.0f); // unvoiced frames do not replace the last voiced one
    editor->runTimerOnce();
    EXPECT_TRUE (dial.isActive());
    EXPECT_EQ (dial.noteText(), "C");
    EXPECT_EQ (dial.noteTextHeight(), 104.0f);
    EXPECT_EQ (content().piano.currentNote, 60);
    // With the detected note 0.1 semitone above its target, the seven ticks centred on tick 30 are
    // lit and no others.
    for (int i = 0; i < mod_intonacadra::TunerDial::numTicks; ++i)
        EXPECT_EQ (dial.isTickLit (i), i >= 27 && i <= 33) << i;

    pushFrame (69.3f, 69.02f, 69.0f);
    editor->runTimerOnce();
    // The frequency comes from the corrected note: 440 * 2^(0.02 / 12) is about 440.5, shown as
    // 441. The detected 69.3 would read about 448.
    EXPECT_EQ (dial.frequencyText(), "441 Hz");
    EXPECT_TRUE (dial.isInTune());
    pushFrame (62.0f, 61.0f, 61.0f);
    editor->runTimerOnce();
    EXPECT_EQ (dial.noteText(), "C#");
    EXPECT_EQ (dial.noteTextHeight(), 82.0f);
    // Deviation is detected minus target, 62 - 61 = 1. Measured from the corrected note it would
    // be 0.
    EXPECT_EQ (dial.deviation(), 1.0f) << "a semitone sharp lights the whole right half";

    // The tick that read the last frame is followed by nine without a new one, and the note is
    // held. The tenth clears both the dial and the piano.
    for (int t = 0; t < 9; ++t)
        editor->runTimerOnce();
    EXPECT_TRUE (dial.voiced);
    editor->runTimerOnce();
    EXPECT_FALSE (dial.voiced) << "ten silent ticks";
    EXPECT_EQ (content().piano.currentNote, -1);

    // More than 2048 frames between ticks: only the newest 2048 are read.
    for (int i = 0; i < 3000; ++i)
        pushFrame (i < 2500 ? 50.0f : -1.0f, 50.0f, 50.0f);
    // The newest 2048 of the 3000 frames are numbers 952 to 2999. Those from 2500 on are unvoiced,
    // so the last voiced one, 2499, still lies inside the window. The read position must
    // nevertheless move by the full 3000, or skipped frames would be read on the next tick.
    const int before = content().readPosition;
    editor->runTimerOnce();
    EXPECT_EQ (content().readPosition, before + 3000);
    EXPECT_EQ (dial.targetNote, 50.0f);

    // A voice change follows the new engine from its current count.
    setPlain (*tuner, "voice", 0.0f);
    // The voice parameter takes effect on the audio side, so a block has to be processed before
    // getActiveEngine, and with it pushFrame, refers to the new engine.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    tuner->processBlock (buffer, midi);
    pushFrame (70.0f, 70.0f, 70.0f);
    const int count = tuner->getActiveEngine().historyWrite.load();
    editor->runTimerOnce();
    EXPECT_EQ (content().readPosition, count);
    EXPECT_EQ (content().followedHistory, &tuner->getActiveEngine());
}

TEST_F (CadraEditorFixture, PianoKeysMapAndToggle)
{
    auto& piano = content().piano;
    const auto keys = piano.layoutKeys();
    ASSERT_EQ (keys.size(), 37u);
    EXPECT_EQ (std::count_if (keys.begin(), keys.end(), [] (const mod_intonacadra::PianoKey& k) { return k.black; }), 15);

    // Notes outside the drawn range of 48 to 84 move by whole octaves until they fit, keeping
    // their name: 40 + 12 = 52, 96 - 12 = 84, 85 - 12 = 73. The value -1 means no note and passes
    // through unchanged.
    EXPECT_EQ (mod_intonacadra::CadraPiano::shownNote (40), 52);
    EXPECT_EQ (mod_intonacadra::CadraPiano::shownNote (96), 84);
    EXPECT_EQ (mod_intonacadra::CadraPiano::shownNote (85), 73);
    EXPECT_EQ (mod_intonacadra::CadraPiano::shownNote (-1), -1);

    // The 37 keys less 15 black ones leave 22 white keys, so c is the width of one white key.
    const float c = piano.getWidth() / 22.0f;
    auto click = [&] (float x, float y)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &piano, &piano, juce::Time::getCurrentTime(), { x, y }, juce::Time::getCurrentTime(), 1, false);
        piano.mouseDown (e);
    };
    // The left half of C#3 (it straddles the C3 / D3 border) toggles C#, not C.
    click (c - 0.2f * c, 10.0f);
    // The mask has one bit per note with C as bit 0, so clearing 2 turns off C#. The next click
    // also clears bit 0, which makes ~3.
    EXPECT_EQ (noteMaskOf (*tuner), 4095 & ~2);
    // Below the black key, the white key.
    click (c - 0.2f * c, 90.0f);
    EXPECT_EQ (noteMaskOf (*tuner), 4095 & ~3);
    // C3, C4, C5 and C6 are one switch.
    for (const int octave : { 0, 1, 2, 3 })
    {
        // An octave spans seven white keys, and the half key added aims at the middle of each C.
        // The switch is off after the click above, so the four clicks turn it on, off, on and off;
        // octave 3 lands on the last white key.
        click (7.0f * c * (float) octave + 0.5f * c, 90.0f);
        EXPECT_EQ (getPlain (*tuner, "n0"), octave % 2 == 0 ? 1.0f : 0.0f) << octave;
    }
}

TEST_F (CadraEditorFixture, ControlsStepWrapAndSelect)
{
    auto& key = content().keyStepper;
    setPlain (*tuner, "key", 11.0f);
    key.step (1);
    EXPECT_EQ (getPlain (*tuner, "key"), 0.0f);
    key.step (-1);
    EXPECT_EQ (getPlain (*tuner, "key"), 11.0f);

    auto& scale = content().scaleStepper;
    setPlain (*tuner, "scale", 3.0f);
    EXPECT_EQ (scale.valueTextHeight(), 13.5f) << "Harmonic Minor";
    setPlain (*tuner, "scale", 1.0f);
    EXPECT_EQ (scale.valueTextHeight(), 19.0f) << "Major";
    const auto menu = scale.createMenu();
    EXPECT_EQ (menu.getNumItems(), 12);
    // Menu ids start at 1, because JUCE's PopupMenu reports 0 when it is dismissed, so id 3
    // selects scale 2.
    scale.menuItemChosen (3);
    EXPECT_EQ (getPlain (*tuner, "scale"), 2.0f);

    // Hover follows the areas; leaving clears it.
    auto move = [&] (int x, int y)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), juce::Point<float> ((float) x, (float) y), {}, 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, &key, &key, juce::Time::getCurrentTime(), juce::Point<float> ((float) x, (float) y),
                                  juce::Time::getCurrentTime(), 0, false);
        key.mouseMove (e);
    };
    // The codes are 1 at the left end, 2 at the right, 3 between them and 0 outside every area.
    move (20, 50);
    EXPECT_EQ (key.getHover(), 1);
    move (170, 50);
    EXPECT_EQ (key.getHover(), 2);
    move (100, 50);
    EXPECT_EQ (key.getHover(), 3);
    move (100, 10);
    EXPECT_EQ (key.getHover(), 0);

    // The style switch: the selected half sends nothing, the other half one gesture.
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        int begun = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { begun += starting ? 1 : 0; }
    } gestures;
    auto* style = tuner->parameters.getParameter ("style");
    style->addListener (&gestures);
    auto& styleSwitch = content().styleSwitch;
    auto press = [&] (float x)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), { x, 20.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &styleSwitch, &styleSwitch, juce::Time::getCurrentTime(), { x, 20.0f }, juce::Time::getCurrentTime(), 1, false);
        styleSwitch.mouseDown (e);
    };
    press (40.0f);
    EXPECT_EQ (gestures.begun, 0);
    press (150.0f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (getPlain (*tuner, "style"), 1.0f);
    // The parameter stores only a pointer to the listener, so it has to be removed before the
    // local object goes out of scope.
    style->removeListener (&gestures);

    EXPECT_EQ (mod_intonacadra::GearButton::colourFor (false, true), juce::Colour (0xffcf9bff));
    EXPECT_EQ (mod_intonacadra::GearButton::colourFor (true, false), juce::Colours::white);
    EXPECT_EQ (mod_intonacadra::GearButton::colourFor (false, false), juce::Colour (0xffb9bdc8));
}

// The Hard veil is painted by the caption overlay: a style change from the host has to repaint it
// as a knob change does, or the window keeps showing the old style.
TEST_F (CadraEditorFixture, StyleChangesRepaintTheHardVeil)
{
    // render() paints the component afresh, so a picture alone could not reveal a missing repaint.
    // No tick runs between the change and the check, so the repaint request has to come from the
    // style change itself.
    const int before = content().captionRepaints;
    setPlain (*tuner, "style", 1.0f);
    EXPECT_GT (content().captionRepaints, before);

    // At 720 the canvas scale is 1, so canvas coordinates can be used directly as image
    // coordinates.
    editor->setSize (720, 720);
    const auto veiled = render();
    setPlain (*tuner, "style", 0.0f);
    const auto clear = render();
    // The retune knob's area is darker under the veil.
    const juce::Rectangle<int> retune (50, 400, 100, 90);
    EXPECT_LT (averageColour (veiled, retune).getBrightness(), averageColour (clear, retune).getBrightness() - 0.02f);
}

TEST_F (CadraEditorFixture, SettingsMenuVoiceThemeAndNotes)
{
    const auto menu = content().createSettingsMenu();
    EXPECT_EQ (menu.getNumItems(), 4);

    setKeyAndScale (*tuner, 2, 1);
    tuner->setCustomNotes (4095);
    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        int begun = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { begun += starting ? 1 : 0; }
    } gestures;
    for (int i = 0; i < 12; ++i)
        tuner->parameters.getParameter ("n" + juce::String (i))->addListener (&gestures);
    content().handleSettingsMenu (32);
    // Key 2 with scale 1 is D major: D, E, F#, G, A, B and C#, or 4 + 16 + 64 + 128 + 512 + 2048 +
    // 2 = 2774. All twelve switches were on, so only the five outside the scale may send a
    // gesture; the seven that stay on send none.
    EXPECT_EQ (noteMaskOf (*tuner), 2774);
    EXPECT_EQ (gestures.begun, 5) << "one gesture per switch turned off";
    for (int i = 0; i < 12; ++i)
        tuner->parameters.getParameter ("n" + juce::String (i))->removeListener (&gestures);
    content().handleSettingsMenu (31);
    EXPECT_EQ (noteMaskOf (*tuner), 4095);

    content().handleSettingsMenu (13);
    EXPECT_EQ (getPlain (*tuner, "voice"), 2.0f);

    editor->setSize (720, 720);
    const auto dark = render();
    content().handleSettingsMenu (22);
    EXPECT_TRUE (mod_intonacadra::lightTheme.load());
    EXPECT_EQ (settingsFile ("theme.txt").loadFileAsString(), "light");
    const auto light = render();
    EXPECT_GT (averageColour (light, { 20, 600, 100, 20 }).getBrightness(), 0.0f);
    EXPECT_GT (averageColour (light, { 300, 420, 40, 40 }).getBrightness(), averageColour (dark, { 300, 420, 40, 40 }).getBrightness() + 0.3f)
        << "the page turns light";
    EXPECT_EQ (light.getPixelAt (100, 40), dark.getPixelAt (100, 40)) << "the top bar keeps its dark colours";
    content().handleSettingsMenu (21);
    EXPECT_FALSE (mod_intonacadra::lightTheme.load());
}

TEST (CadraEditorLifetime, OpensAndClosesWhileAudioRuns)
{
    auto tuner = makeTuner();
    const auto vowel = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, 48000.0, 0.2), 48000.0);
    for (int round = 0; round < 5; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (tuner->createEditorIfNeeded());
        runTuner (*tuner, dualMono (vowel));
        dynamic_cast<VyrIntonaCadraEditor&> (*editor).runTimerOnce();
        // Without this call createEditorIfNeeded would hand back the old editor in the next round
        // instead of building a new one.
        tuner->editorBeingDeleted (editor.get());
    }
}

// The dial follows the pitch history on the message thread while the audio thread writes it, and
// a voice change on the audio thread leaves its latency for the processor's timer to report.
TEST (CadraThreads, TheEditorFollowsThePitchWhileAudioRuns)
{
    auto tuner = makeTuner();
    std::unique_ptr<VyrIntonaCadraEditor> editor (dynamic_cast<VyrIntonaCadraEditor*> (tuner->createEditorIfNeeded()));
    // This fatal check comes before the thread starts. A return while the thread was joinable
    // would end the program in std::terminate.
    ASSERT_NE (editor, nullptr);
    const auto voice = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, 48000.0, 1.0), 48000.0, 0.4f);

    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // start stays below voice.size() - 512, so the 512 samples read from it never run past the
        // end of the voice.
        for (size_t start = 0; running; start = (start + 512) % (voice.size() - 512))
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, voice.data() + start, 512);
            tuner->processBlock (buffer, midi);
        }
    });
    for (int i = 0; i < 300; ++i)
    {
        if (i == 150)
            setPlain (*tuner, "voice", 2.0f);
        editor->runTimerOnce();
        // Lets queued messages be handled between ticks and gives the audio thread time to write
        // new frames.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    // The thread captures locals by reference, so it has to finish before they go away, and before
    // the checks below read engine state without synchronisation.
    running = false;
    audio.join();
    tuner->handlePendingChanges();

    // 69 + 12 * log2(220 / 440) = 57.
    EXPECT_NEAR (editor->getContent().dial.detectedNote, 57.0f, 1.0f); // 220 Hz
    EXPECT_EQ (&tuner->getActiveEngine(), &tuner->getEngine (2));
    tuner->editorBeingDeleted (editor.get());
}

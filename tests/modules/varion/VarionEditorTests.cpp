/*
 * Exercises the varion editor through a real processor, with mouse events, timer ticks and audio
 * blocks issued by hand. Clicks and presets write parameters; the character highlight and the
 * meters catch up when runTimerOnce is called, so a test ticks before it reads them. The fixture
 * holds one processor and at most one editor, and an editor has to be closed before the next one
 * is opened. Theme and window settings live outside the fixture, in a global and in files, so they
 * are cleared around each test.
 */
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/varion/VarionEditor.h"
#include "modules/varion/VarionProcessor.h"
#include "tests/kit/KitLookTestHelpers.h"
#include "tests/modules/common/EditorTestHelpers.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

using namespace mod_varion;

namespace
{
class VarionEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { clean(); }
    void TearDown() override
    {
        // The editor goes first, so the files are deleted with no editor open.
        closeEditor();
        clean();
    }

    // Runs before and after a test: the first call removes what an earlier run left behind, the
    // second keeps this test's settings from reaching the next.
    void clean()
    {
        vyr::lightTheme = false;
        vyr::getThemeFile().deleteFile();
        vyr::getWindowFile (vyr::vyr_varion::kit()).deleteFile();
    }

    // Takes ownership of the editor that JUCE creates. While an editor is active,
    // createEditorIfNeeded returns that same object, and reset would then delete what it has just
    // stored, so call closeEditor before opening again.
    VarionEditor& openEditor()
    {
        editor.reset (dynamic_cast<VarionEditor*> (processor.createEditorIfNeeded()));
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    void closeEditor()
    {
        // The processor keeps its own pointer to the active editor and must be told before the
        // object goes. The null check lets TearDown call this after a test has already closed its
        // editor.
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    VarionContent& content() { return editor->getVarionContent(); }
    void set (const char* id, float v) { vyr::setParameterPlainValue (*processor.parameters.getParameter (id), v); }

    // Returns 0 when no button is selected, the index of the single selected one, or -1 when
    // several are. Indices start at 1, so charButtons[2] reports 3, and once found is -1 it stays
    // there.
    int selectedButton()
    {
        int found = 0;
        for (auto* b : content().charButtons)
            if (b->selected)
                found = found == 0 ? b->index : -1;
        return found;
    }

    // Plays a vowel through the processor, ticking the editor every 1536 samples.
    void play (float seconds)
    {
        // Each call prepares the processor anew and needs an open editor for the ticks. A tail
        // shorter than 512 samples is dropped: 1.5 s is 72000 samples, giving 140 blocks and 46
        // ticks.
        processor.prepareToPlay (48000.0, 512);
        const auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, 48000.0, seconds), 48000.0, 0.5f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (size_t start = 0, k = 0; start + 512 <= v.size(); start += 512, ++k)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, v.data() + start, 512);
            processor.processBlock (buffer, midi);
            if (k % 3 == 2)
                editor->runTimerOnce();
        }
    }

    VarionProcessor processor;
    // Declared after the processor, so it is destroyed before the processor it refers to.
    std::unique_ptr<VarionEditor> editor;
};
} // namespace

TEST (VarionTexts, IntervalAndFormantLinesAndKnobTexts)
{
    struct Row { float pitch, mode; const char* line; };
    // Beyond an octave the interval is split: 19 is 12 + 7, a fifth plus an octave, and -13 is an
    // octave and a minor second down. Mode 1 puts a plus in front, except at pitch 0, and mode 2
    // has a fixed line whatever the pitch.
    const Row rows[] = { { 7, 0, "QUINTA ARRIBA" },          { -12, 0, "OCTAVA ABAJO" },          { 19, 0, "QUINTA + OCTAVA ARRIBA" },
                         { -24, 0, "2 OCTAVAS ABAJO" },       { 4, 1, "+ TERCERA MAYOR ARRIBA" }, { 0, 0, "VOZ ORIGINAL" },
                         { 0, 1, "VOZ ORIGINAL" },            { 5, 2, "OCTAVA ABAJO + ARRIBA" },  { -13, 0, "SEGUNDA MENOR + OCTAVA ABAJO" },
                         { 24, 1, "+ 2 OCTAVAS ARRIBA" },     { 6, 0, "TRITONO ARRIBA" } };
    for (const auto& r : rows)
        EXPECT_EQ (intervalLine (r.pitch, r.mode), r.line) << r.pitch << " " << r.mode;

    // The limit itself still counts as natural: 0.05 does, 0.06 does not. A second argument of 1
    // wins over any shift, even -6. The accented letter is written as UTF-8 bytes, hence fromUTF8.
    EXPECT_EQ (formantLine (0.06f, 0.0f), juce::String::fromUTF8 ("VOZ M\xc3\x81S FINA"));
    EXPECT_EQ (formantLine (0.05f, 0.0f), "VOZ NATURAL");
    EXPECT_EQ (formantLine (-0.06f, 0.0f), juce::String::fromUTF8 ("VOZ M\xc3\x81S GRUESA"));
    EXPECT_EQ (formantLine (-6.0f, 1.0f), "SIGUE AL TONO");

    EXPECT_EQ (pitchValueText (7.0f), "+7 st");
    EXPECT_EQ (pitchValueText (0.0f), "0 st");
    EXPECT_EQ (pitchValueText (-12.0f), vyr::minusSign() + "12 st");
    EXPECT_EQ (formantValueText (4.0f), "+4.0");
    // The sign follows the rounded value, so 0.03 gives 0.0 without a plus.
    EXPECT_EQ (formantValueText (0.03f), "0.0");
    EXPECT_EQ (formantValueText (-6.0f), vyr::minusSign() + "6.0");
}

TEST_F (VarionEditorTest, OpensWithItsColoursLayoutAndKnobTexts)
{
    // Chosen before the editor opens, so the preset name and the +7 st below show that a new
    // editor picks up the processor's current state.
    processor.setCurrentProgram (13);
    auto& e = openEditor();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (vyr::vyr_varion::productColours().first, 0xff3ff0c4u);
    EXPECT_EQ (vyr::vyr_varion::productColours().second, 0xffff4fd8u);

    auto& c = content();
    EXPECT_EQ (c.header.title, "VYR-VARION");
    EXPECT_EQ (c.header.subtitle, "PITCH & FORMANT SHIFTER");
    EXPECT_EQ (c.header.presetBox.presetName, "Harmony 5th");

    struct Row { juce::Component* child; juce::Rectangle<int> bounds; };
    const Row rows[] = { { &c.header, { 0, 0, 1100, 92 } },          { &c.pitch, { 74, 158, 196, 232 } },
                         { &c.formant, { 830, 158, 196, 232 } },      { &c.fine, { 375, 516, 74, 100 } },
                         { &c.glide, { 449, 516, 74, 100 } },         { &c.width, { 523, 516, 74, 100 } },
                         { &c.lowCut, { 597, 516, 74, 100 } },        { &c.dry, { 671, 516, 74, 100 } },
                         { &c.wet, { 745, 516, 74, 100 } },           { &c.output, { 819, 516, 74, 100 } },
                         { &c.modeSwitch, { 354, 428, 392, 34 } },    { &c.engineSwitch, { 52, 444, 240, 26 } },
                         { &c.linkToggle, { 44, 604, 200, 22 } },     { &c.display, { 337, 140, 426, 280 } },
                         { &c.inMeter, { 945, 512, 26, 116 } },       { &c.outMeter, { 1005, 512, 30, 116 } },
                         { c.charButtons[0], { 42, 532, 44, 28 } },   { c.charButtons[7], { 241, 565, 57, 28 } } };
    // The first 16 rows are also in child order, which is JUCE's back-to-front order. The two
    // character buttons after them are checked for bounds alone, so a new row that is not in this
    // order belongs at the end.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (c.getChildComponent (i), rows[i].child) << i;
    for (const auto& r : rows)
        EXPECT_EQ (r.child->getBounds(), r.bounds);
    EXPECT_EQ (c.charButtons[3]->label, "CHIPMUNK");

    EXPECT_EQ (c.pitch.getValueText(), "+7 st");
    // 21 is still off and 22 is the first value shown as a frequency.
    set ("lowcut", 21.0f);
    EXPECT_EQ (c.lowCut.getValueText(), "OFF");
    set ("lowcut", 22.0f);
    EXPECT_EQ (c.lowCut.getValueText(), "22 Hz");
    set ("fine", -25.0f);
    EXPECT_EQ (c.fine.getValueText(), "-25 ct");
    set ("output", -3.0f);
    EXPECT_EQ (c.output.getValueText(), vyr::minusSign() + "3.0 dB");
    set ("formant", 0.03f);
    EXPECT_EQ (c.formant.getValueText(), "0.0");
}

TEST_F (VarionEditorTest, CharacterButtonsApplyToggleAndFollowTheParameter)
{
    openEditor();
    auto& c = content();
    editor->runTimerOnce();
    EXPECT_EQ (selectedButton(), 0);

    auto* demon = c.charButtons[2];
    demon->mouseUp (kitlook_test::mouseAt (*demon, 10.0f, 10.0f));
    EXPECT_FLOAT_EQ (processor.plainValue ("character"), 3.0f);
    EXPECT_FLOAT_EQ (processor.plainValue ("pitch"), -12.0f);
    EXPECT_EQ (selectedButton(), 0); // the highlight waits for the tick
    editor->runTimerOnce();
    EXPECT_EQ (selectedButton(), 3);

    // Released outside the button: nothing.
    auto* kid = c.charButtons[0];
    // The button is 44 wide, so x = 60 lies outside it although the other point, (10, 10), is
    // inside.
    kid->mouseUp (kitlook_test::mouseAt (*kid, 60.0f, 10.0f, { 10.0f, 10.0f }));
    EXPECT_FLOAT_EQ (processor.plainValue ("character"), 3.0f);

    kid->mouseUp (kitlook_test::mouseAt (*kid, 10.0f, 10.0f));
    editor->runTimerOnce();
    EXPECT_EQ (selectedButton(), 1);

    // A second click on the selected one returns to None with the None row.
    set ("mode", 1.0f);
    // Mode and dry are moved away from 0 first, so that the zeros expected below prove the None
    // row was written.
    set ("dry", 100.0f);
    kid->mouseUp (kitlook_test::mouseAt (*kid, 10.0f, 10.0f));
    editor->runTimerOnce();
    EXPECT_EQ (selectedButton(), 0);
    // The first entry is spelled out as a std::pair so that the list's element type can be
    // deduced; the others convert to it. Wet is the one value that returns to 100 instead of 0.
    for (const auto& [id, v] : { std::pair { "character", 0.0f }, { "pitch", 0.0f }, { "formant", 0.0f }, { "width", 0.0f },
                                 { "link", 0.0f }, { "mode", 0.0f }, { "fine", 0.0f }, { "dry", 0.0f }, { "wet", 100.0f } })
        EXPECT_FLOAT_EQ (processor.plainValue (id), v) << id;

    // A preset moves the highlight within one tick.
    processor.setCurrentProgram (8);
    editor->runTimerOnce();
    EXPECT_EQ (selectedButton(), 8);
}

TEST_F (VarionEditorTest, ModeSwitchWritesModeWithItsLevelsOnlyOnARelease)
{
    openEditor();
    auto& m = content().modeSwitch;
    // The switch is 392 wide, so a release at x = 500 misses it and must write neither the mode
    // nor its levels.
    m.mouseUp (kitlook_test::mouseAt (m, 500.0f, 10.0f, { 300.0f, 10.0f }));
    EXPECT_FLOAT_EQ (processor.plainValue ("mode"), 0.0f);
    EXPECT_FLOAT_EQ (processor.plainValue ("wet"), 100.0f);

    struct Row { float x; float mode, dry, wet; };
    // Modes 0, 1 and 2 lie from left to right. The rows start with mode 2 because mode 0 is
    // already set and a click on it first would show no change.
    const Row rows[] = { { 380.0f, 2, 100, 70 }, { 200.0f, 1, 100, 80 }, { 10.0f, 0, 0, 100 } };
    // A character other than None, to show that a mode click leaves it alone even though the
    // character buttons write the mode themselves.
    set ("character", 4.0f);
    for (const auto& r : rows)
    {
        m.mouseUp (kitlook_test::mouseAt (m, r.x, 10.0f));
        EXPECT_FLOAT_EQ (processor.plainValue ("mode"), r.mode);
        EXPECT_FLOAT_EQ (processor.plainValue ("dry"), r.dry);
        EXPECT_FLOAT_EQ (processor.plainValue ("wet"), r.wet);
    }
    EXPECT_FLOAT_EQ (processor.plainValue ("character"), 4.0f);
}

TEST_F (VarionEditorTest, DisplayAndMetersFollowTheAudioAndFallInSilence)
{
    openEditor();
    auto& d = content().display;
    // Nothing played: both spectra flat at -90 dB, the scale at its lowest, where the floor maps
    // to 46 % (the display draws nothing there, see below).
    editor->runTimerOnce();
    EXPECT_FLOAT_EQ (d.scaleTop(), -60.0f);
    const float plotBottom = 26.0f + 224.0f;
    // The plot starts at 26 and is 224 high, so the floor has to lie 0.46 * 224 = 103.04 above its
    // bottom edge.
    EXPECT_NEAR (plotBottom - d.levelToY (d.inSpectrum[50], d.scaleTop()), 0.46f * 224.0f, 0.01f);

    set ("pitch", 12.0f);
    play (1.5f);
    // The 220 Hz fundamental in the input, 440 Hz in the output: the band of 440 Hz is louder in
    // the output than in the input.
    auto bandOf = [] (double hz) { return (int) (120.0 * std::log (hz / 80.0) / std::log (125.0)); };
    // The 120 bands are spaced logarithmically from 80 Hz to 10 kHz, which puts 440 Hz in band 42
    // and 220 Hz in band 25. A vowel has harmonics of its own at 440 Hz, so the test asks for a 6
    // dB margin instead of an empty band.
    EXPECT_GT (d.outSpectrum[(size_t) bandOf (440.0)], d.inSpectrum[(size_t) bandOf (440.0)] + 6.0f);
    EXPECT_GT (d.inSpectrum[(size_t) bandOf (220.0)], d.outSpectrum[(size_t) bandOf (220.0)] + 6.0f);
    EXPECT_GT (content().outMeter.getLevel(), 0.5f);

    // Silence: the meters fall by 0.86 per tick and are empty once 48 dB down.
    processor.displayTaps.inputPeak = 0.0f;
    // The peaks are zeroed by hand and no more blocks are processed, so nothing refills them
    // between the ticks.
    processor.displayTaps.outputPeak = 0.0f;
    const float before = content().heldOut;
    editor->runTimerOnce();
    EXPECT_NEAR (content().heldOut, before * 0.86f, 1e-6f);
    // A factor of 0.86 is about 1.31 dB per tick, so a full-scale level needs 37 ticks to fall 48
    // dB. These 80 leave ample room.
    for (int i = 0; i < 80; ++i)
        editor->runTimerOnce();
    EXPECT_EQ (content().outMeter.getLevel(), 0.0f);
}

TEST_F (VarionEditorTest, VoiceShapeDrawsNothingInSilenceAndBarsAndLinesForAVoice)
{
    // What the card's plot shows between the legend and the plot bottom, where the lines lie
    // when a band has nothing to show (editor coordinates): pixels of the bars' colour, of the
    // output line's, and pixels off the grid lines that differ from the bare card.
    struct Shown { int bars, output, drawn; };
    // The display's x of 337 plus a 2 pixel inset gives 339. The floor lies near y = 287 in editor
    // coordinates, inside this area, so a line drawn there in silence would be counted.
    const juce::Rectangle<int> plot (339, 140 + 80, 422, 160);
    const auto shown = [&]
    {
        auto& d = content().display;
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // Hiding the display gives the same picture without anything it paints, so the difference
        // between the two images is its own drawing. It must be shown again before the next
        // snapshot.
        d.setVisible (false);
        const auto bare = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        d.setVisible (true);

        int drawn = 0;
        for (int x = plot.getX(); x < plot.getRight(); ++x)
        {
            bool onGrid = false;
            // Columns within 2.5 pixels of a grid line are skipped whole, since the grid is there
            // even in silence. For 1000 Hz the line is at 339 + 0.523 * 422 = 559.8, which leaves
            // out columns 558 to 562.
            for (const double f : { 100.0, 200.0, 500.0, 1000.0, 2000.0, 3000.0, 5000.0, 8000.0 })
                onGrid = onGrid || std::abs (x - (337.0 + 2.0 + std::log (f / 80.0) / std::log (125.0) * 422.0)) < 2.5;
            for (int y = plot.getY(); ! onGrid && y < plot.getBottom(); ++y)
                drawn += kitlook_test::colourDistance (image.getPixelAt (x, y), bare.getPixelAt (x, y)) > 8 ? 1 : 0;
        }
        const auto& pc = vyr::vyr_varion::productColours();
        return Shown { editor_test::countNear (image, plot, pc.a(), 60), editor_test::countNear (image, plot, pc.b(), 60), drawn };
    };

    for (const bool light : { false, true })
    {
        // Set before the editor opens, so that each pass builds and paints it under its own theme.
        vyr::lightTheme = light;
        const char* theme = light ? " light" : " dark";
        openEditor();
        editor->runTimerOnce();
        EXPECT_EQ (shown().drawn, 0) << "just opened" << theme;

        play (1.5f);
        const auto voice = shown();
        EXPECT_GT (voice.bars, 400) << theme;
        EXPECT_GT (voice.output, 400) << theme;

        // Two seconds of silence after it: the spectra sink to the floor and nothing stands above it.
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        // 190 blocks are 97280 samples, or 2.03 s, with 63 ticks. The processor is not prepared
        // again, so the silence really follows the voice, and the next theme starts from an empty
        // plot.
        for (int k = 0; k < 190; ++k)
        {
            // processBlock writes its output into this buffer, so without clearing it each time
            // the voice's tail would be fed back as input.
            buffer.clear();
            processor.processBlock (buffer, midi);
            if (k % 3 == 2)
                editor->runTimerOnce();
        }
        EXPECT_EQ (shown().drawn, 0) << "silence" << theme;
        closeEditor();
    }
}

TEST_F (VarionEditorTest, OpensAndClosesRepeatedlyWhileAudioRuns)
{
    for (int i = 0; i < 5; ++i)
    {
        // The same processor serves all five rounds, so each one checks that closing left it ready
        // for another editor. Playing 0.1 s gives 9 blocks and 3 ticks before the snapshot.
        openEditor();
        play (0.1f);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1100);
        closeEditor();
    }
}

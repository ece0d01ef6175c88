// The EQ MATCH panel on reference files written by the test and on a second instance, the
// settings menu and the rename dialog, and the tick's order rules.

#include "tests/modules/carvo_editor/CarvoEditorTestHelpers.h"

#include "modules/carvo/InstanceRegistry.h"
#include "modules/carvo_editor/MatchPanel.h"
#include "tests/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <thread>

using namespace carvo_editor_test;
using namespace mod_carvo;

namespace
{
// Creates the folder when it is absent, so a test can call this after another test has deleted the
// folder with everything in it.
juce::File testFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("vyr_carvo_match_tests");
    f.createDirectory();
    return f;
}

// Writes a 24-bit file, mono unless `right` is given. The length comes from `left` alone, so
// `right` must hold at least as many samples. Returns an empty `File` when no writer can be made.
juce::File writeWav (const juce::String& name, const std::vector<float>& left, const std::vector<float>* right = nullptr,
                     double rate = 48000.0)
{
    auto file = testFolder().getChildFile (name);
    // A JUCE output stream opens an existing file at its end, so without this a second run would
    // append to the old file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), rate, right != nullptr ? 2 : 1, 24, {}, 0));
    if (writer == nullptr)
        return {};
    // The writer owns the stream from here on. The release comes after the null check because a
    // failed `createWriterFor` leaves the stream with the caller, and `out` then still frees it.
    out.release();
    const float* channels[2] { left.data(), right != nullptr ? right->data() : nullptr };
    writer->writeFromFloatArrays (channels, right != nullptr ? 2 : 1, (int) left.size());
    // The writer is destroyed on return, which completes the WAV header, so the caller gets a
    // finished file.
    return file;
}

/** Waits (message thread) until the panel's read is over, then ticks it once. */
void finishRead (MatchPanel& panel)
{
    // Gives up after 2000 waits of 5 ms, about 10 seconds, so a read that hangs fails the caller's
    // checks instead of blocking the whole run.
    for (int i = 0; i < 2000 && panel.isReading(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    panel.tick();
}

/** The screen's analyser learns a signal played through the processor. */
void learnVoice (CarvoProcessor& eq, CarvoScreen& screen, const std::vector<float>& voice)
{
    eq.prepareToPlay (48000.0, 512);
    screen.getAnalyzer().startLearning();
    // The signal goes in pieces of 4096 samples, eight processor blocks, with a screen tick after
    // each in place of the editor's timer. A tail shorter than a piece is dropped: 96000 samples
    // give 23 pieces, 94208 samples.
    for (size_t start = 0; start + 4096 <= voice.size(); start += 4096)
    {
        play (eq, std::vector<float> (voice.begin() + (long) start, voice.begin() + (long) start + 4096));
        screen.tick();
    }
    screen.getAnalyzer().learning = false;
}

// One extra noise sample is drawn because n differences need n + 1 values. The factor 0.5 keeps
// the result within the noise's own peak, since two samples of opposite sign can differ by twice
// that.
std::vector<float> brightNoise (int n)
{
    // White noise with a first difference: rising 6 dB per octave, far from a dark voice.
    auto x = vyr_test::whiteNoise (n + 1, 0.4f, 7);
    std::vector<float> y ((size_t) n);
    for (int i = 0; i < n; ++i)
        y[(size_t) i] = 0.5f * (x[(size_t) i + 1] - x[(size_t) i]);
    return y;
}
} // namespace

TEST (CarvoMatchPanel, ReadsFilesAndReportsWhatItCannotUse)
{
    ScreenFixture f;
    auto& panel = f.screen.getMatchPanel();
    EXPECT_EQ (panel.gridHz.size(), 220u);
    EXPECT_NEAR (panel.gridHz.front(), 30.0f, 1e-3f);
    EXPECT_NEAR (panel.gridHz.back(), 18000.0f, 0.1f);

    struct Case { const char* name; int samples; const char* status; bool curve; };
    // One panel reads all cases in turn, so good and bad files alternate: a short file after a
    // good one must also clear the curve left by it. The limit lies exactly between 20479 and
    // 20480 samples, which is 2.5 times the 8192 of the last case.
    const Case cases[] = {
        { "five seconds.wav", 240000, "", true },
        { "short.wav", 20479, "The file is too short or silent", false },
        { "just enough.wav", 20480, "", true },
        { "one frame.wav", 8192, "The file is too short or silent", false },
    };
    for (const auto& c : cases)
    {
        const auto file = writeWav (c.name, vyr_test::whiteNoise (c.samples, 0.3f));
        panel.startReading (file);
        // Checked before the read is waited for: the name is set by `startReading` itself, not by
        // the result.
        EXPECT_EQ (panel.referenceName, juce::File (c.name).getFileNameWithoutExtension());
        finishRead (panel);
        EXPECT_EQ (panel.getStatusText(), juce::String (c.status)) << c.name;
        EXPECT_EQ (panel.referenceCurveDb.size(), c.curve ? 220u : 0u) << c.name;
    }

    // The extension promises audio and the content does not, so the failure has to come from
    // opening the data, not from the file name.
    auto text = testFolder().getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    panel.startReading (text);
    finishRead (panel);
    EXPECT_EQ (panel.getStatusText(), "Can't read this file");
    EXPECT_TRUE (panel.referenceCurveDb.empty());

    // A silent right channel halves the mono mix: 6 dB down on the left alone.
    const auto left = vyr_test::whiteNoise (96000, 0.3f, 3);
    const std::vector<float> silent (left.size(), 0.0f);
    panel.startReading (writeWav ("left alone.wav", left));
    finishRead (panel);
    const auto mono = panel.referenceCurveDb;
    panel.startReading (writeWav ("left and silence.wav", left, &silent));
    finishRead (panel);
    ASSERT_EQ (mono.size(), 220u);
    ASSERT_EQ (panel.referenceCurveDb.size(), 220u);
    // Both files carry the same left samples, so the noise cancels in the subtraction and only the
    // mix remains: (L + 0) / 2 is half the amplitude, and 20 * log10 (2) = 6.02 dB.
    EXPECT_NEAR (mono[100] - panel.referenceCurveDb[100], 6.02f, 0.05f);

    // FLAC and Ogg references read too.
    for (const char* ext : { "flac", "ogg" })
    {
        auto file = testFolder().getChildFile (juce::String ("reference.") + ext);
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;
        if (juce::String (ext) == "flac")
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::OggVorbisAudioFormat>();
        {
            // The inner scope destroys the writer before `startReading`, so the panel opens a
            // completed file and not one still being written.
            std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
            std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr) << ext;
            out.release();
            const float* ch[1] { left.data() };
            writer->writeFromFloatArrays (ch, 1, (int) left.size());
        }
        panel.startReading (file);
        finishRead (panel);
        EXPECT_EQ (panel.getStatusText(), "") << ext;
        EXPECT_EQ (panel.referenceCurveDb.size(), 220u) << ext;
        EXPECT_EQ (panel.referenceName, "reference");
    }
}

TEST (CarvoMatchPanel, ProposalAmountBandsAndApply)
{
    ScreenFixture f;
    auto& panel = f.screen.getMatchPanel();
    panel.open();
    // A match needs both sides: the voice learned here and the reference read next. The dark vowel
    // against bright noise leaves a large difference, so the proposal can't come out empty for
    // want of anything to correct.
    learnVoice (f.eq, f.screen, vyr_test::sawVowel (150.0, 48000.0, 96000));
    panel.startReading (writeWav ("bright.wav", brightNoise (96000)));
    finishRead (panel);
    ASSERT_EQ (panel.voiceCurveDb.size(), 220u);
    ASSERT_FALSE (panel.proposal.empty());
    EXPECT_EQ (panel.targetCurveDb.size(), 220u);
    EXPECT_TRUE (panel.applyButton.enabled);

    // The synchronous notification recomputes the proposal before the next line reads it. An
    // asynchronous one would wait for a message loop that this test does not run.
    panel.bandsSlider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_LE (panel.proposal.size(), 2u);
    EXPECT_FALSE (panel.proposal.empty());
    panel.amountSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_TRUE (panel.proposal.empty());
    // The proposal empties with the slider, but the button is checked only after a tick.
    panel.tick();
    EXPECT_FALSE (panel.applyButton.enabled);
    // The limit of two bands still holds, so n is 1 or 2 and the status text below needs both its
    // singular and its plural form.
    panel.amountSlider.setValue (100.0, juce::sendNotificationSync);
    const auto n = (int) panel.proposal.size();
    ASSERT_GT (n, 0);

    // Starts a new grouping window, so APPLY can't merge with an earlier edit and the undo depth
    // counts it alone.
    f.later();
    panel.apply();
    EXPECT_EQ (f.eq.countUsedBands(), n);
    EXPECT_EQ (panel.getStatusText(), "Added " + juce::String (n) + (n == 1 ? " band" : " bands") + ". Undo with Ctrl+Z.");
    // No band was in use, so the new ones fill indices 0 to n - 1.
    EXPECT_EQ (f.screen.getSelectedBand(), n - 1) << "the last band added ends selected";
    EXPECT_EQ (f.eq.getUndoDepth(), 1u) << "APPLY is one undo step";
    f.eq.undo();
    EXPECT_EQ (f.eq.countUsedBands(), 0);

    // Fills every slot directly, without undo steps, so the second APPLY finds nowhere to put a
    // band.
    for (int b = 0; b < numBands; ++b)
        f.set (b, "on", 1.0f);
    panel.apply();
    EXPECT_EQ (panel.getStatusText(), "No free bands left (24 max)");
}

TEST (CarvoMatchPanel, FromInstanceLearnStopCloseAndAStaleFileRead)
{
    ScreenFixture f;
    auto& panel = f.screen.getMatchPanel();
    bool closed = false;
    panel.onClose = [&closed] { closed = true; };

    juce::StringArray items;
    // With an empty instance list the heading and the placeholder are the only entries. The
    // iterator returns section headings as items too.
    const auto menu = MatchPanel::buildInstanceMenu ({}, -1);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().text);
    EXPECT_EQ (items, juce::StringArray ({ "OTHER VYR-CARVO IN THIS SESSION", "(open VYR-CARVO on another track)" }));

    // A long file read is under way when the user picks another instance: the read stops and
    // its spectrum never arrives, not even when that instance closes later.
    auto other = std::make_unique<CarvoProcessor>();
    // Two minutes of audio, 5,760,000 samples, keep the read busy long enough for the assertion
    // and the switch that follow.
    panel.startReading (writeWav ("long.wav", vyr_test::whiteNoise (48000 * 120, 0.3f)));
    ASSERT_TRUE (panel.isReading());
    panel.selectInstance (other->instanceId(), other->getInstanceName());
    finishRead (panel);
    EXPECT_EQ (panel.getStatusText(), "Press LEARN while both tracks play");
    EXPECT_TRUE (panel.referenceCurveDb.empty());

    // With an instance as reference, one toggle must start and stop both analysers together, since
    // the match compares what the two tracks play over the same time.
    panel.toggleLearning();
    double rate = 0.0;
    auto otherAnalyzer = InstanceRegistry::instance().analyzerFor (other->instanceId(), rate);
    ASSERT_NE (otherAnalyzer, nullptr);
    EXPECT_TRUE (f.screen.getAnalyzer().learning);
    EXPECT_TRUE (otherAnalyzer->learning);
    panel.tick();
    EXPECT_EQ (panel.learnButton.text, "STOP");
    EXPECT_TRUE (panel.learnButton.lit);
    panel.toggleLearning();
    EXPECT_FALSE (f.screen.getAnalyzer().learning);
    EXPECT_FALSE (otherAnalyzer->learning);
    panel.tick();
    EXPECT_EQ (panel.learnButton.text, "LEARN");

    // Destroying the processor takes the reference away. The next update must notice, drop the id
    // to -1 and report it.
    other.reset();
    panel.updateMatch();
    EXPECT_EQ (panel.referenceInstanceId, -1);
    EXPECT_EQ (panel.getStatusText(), "That instance was closed");
    // A second update, now with no instance selected, is the point where a leftover file spectrum
    // could slip in.
    panel.updateMatch();
    EXPECT_TRUE (panel.referenceCurveDb.empty()) << "the cancelled file's spectrum stays away";

    // CLOSE while learning stops the learning and tells the screen.
    panel.open();
    panel.toggleLearning();
    panel.close();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (f.screen.getAnalyzer().learning);
    EXPECT_TRUE (closed);
}

TEST (CarvoMatchPanel, ClosingTheEditorDuringALongReadReturnsPromptly)
{
    const auto file = writeWav ("very long.wav", vyr_test::whiteNoise (48000 * 180, 0.3f));
    CarvoProcessor eq;
    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
    // The cast is to a reference, so an editor of the wrong type throws here instead of giving a
    // null pointer to dereference.
    auto& panel = dynamic_cast<CarvoEditor&> (*editor).getCarvoContent().screen.getMatchPanel();
    panel.startReading (file);
    ASSERT_TRUE (panel.isReading());
    const auto start = std::chrono::steady_clock::now();
    // The processor must forget the editor before it is destroyed, or it would keep a pointer to a
    // dead object. The time measured covers both steps, including stopping the read.
    eq.editorBeingDeleted (editor.get());
    editor.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    EXPECT_LT (ms, 1500) << "the read stops between frames";
    testFolder().deleteRecursively();
}

TEST (CarvoSettings, LatencyTextsMenuAndResults)
{
    struct Row { double rate; const char* ms[4]; };
    // The values fit (N + 256) / rate, with N doubling per setting and per doubling of the rate up
    // to 8192. At 48 kHz the last is 8448 / 48 = 176 ms. At 96 kHz the third setting already
    // reaches 8192, so the last two are both 88 ms.
    const Row rows[] = {
        { 44100.0, { "29", "52", "99", "192" } }, { 48000.0, { "27", "48", "91", "176" } },
        { 96000.0, { "24", "45", "88", "88" } }, { 192000.0, { "23", "44", "44", "44" } },
    };
    for (const auto& r : rows)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (CarvoContent::latencyText (i, r.rate), juce::String (r.ms[i])) << r.rate << " " << i;

    CarvoProcessor eq;
    eq.clock = [] { return 1000.0; };  // one grouping window for the whole test
    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
    auto& c = dynamic_cast<CarvoEditor&> (*editor).getCarvoContent();

    // Unprepared: 48 kHz; the name is the numbered default.
    juce::StringArray items;
    // Item ids carry their value: 10 + speed, 20 + display range, 50 + resolution. The arguments
    // 1, 12 and 2 therefore tick items 11, 32 and 52.
    const auto menu = CarvoContent::buildSettingsMenu (eq.getInstanceName(), 1, 12, 2, eq.sampleRate());
    // The `true` makes the iterator descend into submenus. Each item becomes "id:text", with a
    // star when ticked.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        items.add (juce::String (it.getItem().itemID) + ":" + it.getItem().text + (it.getItem().isTicked ? "*" : ""));
    EXPECT_TRUE (items.contains ("2:Rename this instance...  (" + eq.getInstanceName() + ")"));
    EXPECT_TRUE (eq.getInstanceName().startsWith ("VYR-CARVO "));
    EXPECT_TRUE (items.contains ("11:Medium*"));
    EXPECT_TRUE (items.contains ("32:" + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + "12 dB*"));
    EXPECT_TRUE (items.contains ("52:High   (91 ms latency)*"));
    EXPECT_TRUE (items.contains ("50:Low   (27 ms latency)"));

    // Reset all bands: every band off, their settings kept, one undo step.
    for (int b : { 0, 5, 9 })
    {
        carvo_test::setPlain (eq.parameters, bandParamId (b, "gain"), 4.0f);
        carvo_test::setPlain (eq.parameters, bandParamId (b, "on"), 1.0f);
    }
    c.selectBand (5);
    c.handleSettingsMenuResult (1);
    EXPECT_EQ (eq.countUsedBands(), 0);
    EXPECT_EQ (c.selectedBand, -1);
    // Parameter ids count bands from one, so `b6` is the band with index 5.
    EXPECT_NEAR (carvo_test::plain (eq, "b6_gain"), 4.0f, 1e-4f);
    EXPECT_EQ (eq.getUndoDepth(), 1u);
    eq.undo();
    EXPECT_EQ (eq.countUsedBands(), 3);

    c.handleSettingsMenuResult (10);
    EXPECT_EQ (c.screen.getAnalyzer().getSpeed(), 0);
    c.handleSettingsMenuResult (38);
    EXPECT_EQ (c.screen.getDisplayRange(), 18);
    c.handleSettingsMenuResult (26);
    EXPECT_EQ (c.screen.getDisplayRange(), 6);
    c.handleSettingsMenuResult (53);
    EXPECT_EQ (juce::roundToInt (carvo_test::plain (eq, "lpres")), 3);
    // 0 is what a menu dismissed without a choice returns, and 77 belongs to no item. Both must
    // leave the settings as they are.
    c.handleSettingsMenuResult (0);
    c.handleSettingsMenuResult (77);
    EXPECT_EQ (c.screen.getDisplayRange(), 6);

    // Rename: cut to 24, spaces clear, cancel and a gone content change nothing.
    juce::Component::SafePointer<CarvoContent> safe (&c);
    // Spaces are trimmed before the cut: cutting first would spend two of the 24 characters on the
    // leading spaces.
    CarvoContent::applyRename (safe, 1, "  A name of thirty characters!!  ");
    EXPECT_EQ (eq.getUserInstanceName(), "A name of thirty charact");
    CarvoContent::applyRename (safe, 0, "Cancelled");
    EXPECT_EQ (eq.getUserInstanceName(), "A name of thirty charact");
    CarvoContent::applyRename (safe, 1, "     ");
    EXPECT_EQ (eq.getUserInstanceName(), "");
    EXPECT_TRUE (eq.getInstanceName().startsWith ("VYR-CARVO "));
    eq.editorBeingDeleted (editor.get());
    editor.reset();
    // The safe pointer is null by now, as when a rename dialog answers after its editor has
    // closed. The processor still lives, so its name can be checked.
    CarvoContent::applyRename (safe, 1, "After close");
    EXPECT_EQ (eq.getUserInstanceName(), "");
}

TEST (CarvoEditorTick, AHiddenMatchPanelIsNeverTicked)
{
    CarvoProcessor eq;
    std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
    auto& e = dynamic_cast<CarvoEditor&> (*editor);
    auto& c = e.getCarvoContent();
    for (int i = 0; i < 5; ++i)
        e.runTimerOnce();
    EXPECT_EQ (c.screen.getMatchPanel().tickCount, 0);
    // The pill toggles the panel: this click shows it, the second one hides it again. The tick
    // count must rise only for the timer run between them.
    c.screen.getPill (CarvoScreen::Pill::match).onClick();
    EXPECT_TRUE (c.screen.getMatchPanel().isVisible());
    EXPECT_TRUE (c.screen.getPill (CarvoScreen::Pill::match).active);
    e.runTimerOnce();
    EXPECT_EQ (c.screen.getMatchPanel().tickCount, 1);
    c.screen.getPill (CarvoScreen::Pill::match).onClick();
    e.runTimerOnce();
    EXPECT_EQ (c.screen.getMatchPanel().tickCount, 1);
    EXPECT_FALSE (c.screen.getPill (CarvoScreen::Pill::match).active);
    // `editor` is declared after `eq`, so it is destroyed first at the end of the scope, while its
    // processor still exists.
    eq.editorBeingDeleted (editor.get());
}

TEST (CarvoMatchPanel, CoversTheCurvesBeneathIt)
{
    for (const bool light : { false, true })
    {
        // The theme is a global, set before the editor is built and put back after the loop so
        // that later tests start dark.
        vyr::lightTheme = light;
        CarvoProcessor eq;
        std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
        auto& c = dynamic_cast<CarvoEditor&> (*editor).getCarvoContent();
        // At this size one layout unit is one pixel of the snapshot, which the fixed coordinates
        // below rely on.
        editor->setSize (1100, 700);
        c.screen.getPill (CarvoScreen::Pill::match).onClick();
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // The sum line at 0 dB runs under the panel's nearly opaque body (x 684..1056, y 162..416).
        const int zeroY = 114 + juce::roundToInt (c.screen.gainToY (0.0f));
        // Compares a pixel on the line's height with one 8 pixels above it, both within the panel.
        // A line showing through would set their brightness apart.
        const auto under = image.getPixelAt (930, zeroY), body = image.getPixelAt (930, zeroY - 8);
        EXPECT_LT (std::abs (under.getBrightness() - body.getBrightness()), 0.1f) << (light ? "light" : "dark");
        eq.editorBeingDeleted (editor.get());
    }
    vyr::lightTheme = false;
}

// The equaliser's editor alone and embedded in the rack window, both themes:
// carvo_<scene>_<theme>.png.

#include "kit/DataFolder.h"
#include "kit/Kit.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo/InstanceRegistry.h"
#include "modules/carvo_editor/CarvoEditor.h"
#include "modules/carvo_editor/MatchPanel.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "tools/snapshots/SnapshotSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace mod_carvo;

// The host call takes a normalised 0 to 1 value, so the plain one is converted through the
// parameter's own range first. An unknown id is ignored without a message.
void setPlain (CarvoProcessor& eq, const juce::String& id, float v)
{
    if (auto* p = eq.parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (v));
}

// A buzzy "ah": a sawtooth at 196 Hz through three formant resonators, 0.5 s at a time.
std::vector<float> vowel (int numSamples, double fs, int offset)
{
    // The saw's phase comes from the absolute position n + offset, so callers must advance offset
    // by numSamples for blocks to join up. The resonator state is local and starts from zero on
    // each call.
    std::vector<float> out ((size_t) numSamples);
    // Each pair is a formant's centre frequency and bandwidth in Hz.
    const double formants[][2] { { 700.0, 110.0 }, { 1220.0, 120.0 }, { 2600.0, 160.0 } };
    double state[3][2] {};
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = (n + offset) / fs;
        // Maps the fractional part of the cycle count to -1..1: three quarters through a cycle
        // gives 2 * 0.75 - 1 = 0.5.
        const double saw = 2.0 * (t * 196.0 - std::floor (t * 196.0)) - 1.0;
        double y = 0.0;
        for (int f = 0; f < 3; ++f)
        {
            // The pole radius follows from the bandwidth and stays below 1, which keeps the
            // resonator stable. For 110 Hz at 48 kHz r is about 0.9928, and with the 700 Hz centre
            // c is about 1.977.
            const double r = std::exp (-juce::MathConstants<double>::pi * formants[f][1] / fs);
            const double c = 2.0 * r * std::cos (2.0 * juce::MathConstants<double>::pi * formants[f][0] / fs);
            // Two-pole recurrence: state[f][0] holds the previous output and state[f][1] the one
            // before it. The factor 1 - r offsets the higher gain of narrow resonances.
            const double v = (1.0 - r) * saw + c * state[f][0] - r * r * state[f][1];
            // The older value must be moved first; the other way round both entries would hold v.
            state[f][1] = state[f][0];
            state[f][0] = v;
            y += v;
        }
        out[(size_t) n] = (float) (0.25 * y);
    }
    return out;
}

// Plays whole blocks only: 1.5 s is 140.6 blocks, so 140 are played. The editor is ticked on every
// third block, which is 32 ms of audio.
void playAndTick (CarvoProcessor& eq, CarvoEditor& editor, double seconds)
{
    eq.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int offset = 0;
    const int blocks = (int) (seconds * 48000.0 / 512.0);
    for (int b = 0; b < blocks; ++b)
    {
        // Refilled for every block because processBlock works in place and leaves its output in
        // the buffer.
        const auto x = vowel (512, 48000.0, offset);
        offset += 512;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x.data(), 512);
        eq.processBlock (buffer, midi);
        if (b % 3 == 0)
            editor.runTimerOnce();
    }
    // Blocks after the last tick in the loop would otherwise be missing from the picture: with 140
    // blocks that tick comes at b = 138, and block 139 follows it.
    editor.runTimerOnce();
}

// Six bands shaping a vocal: a low cut, a dynamic mud cut, a presence bell, a bypassed notch,
// a soloed air shelf and a side-only de-harsh bell.
void shapeVocal (CarvoProcessor& eq)
{
    struct B { int type; float freq, gain, q; int slope; };
    // The position in this array is the band index used in the parameter ids, so reordering rows
    // also means changing the indices in the extra settings after the loop.
    const B bands[] { { lowCut, 90.0f, 0.0f, 0.71f, 3 }, { bell, 320.0f, -4.0f, 1.4f, 1 }, { bell, 3200.0f, 3.5f, 1.2f, 1 },
                      { notch, 5200.0f, 0.0f, 8.0f, 1 }, { highShelf, 11000.0f, 4.0f, 0.71f, 1 }, { bell, 7000.0f, -2.5f, 2.0f, 1 } };
    for (int i = 0; i < 6; ++i)
    {
        const auto id = [i] (const char* s) { return bandParamId (i, s); };
        setPlain (eq, id ("type"), (float) bands[i].type);
        setPlain (eq, id ("freq"), bands[i].freq);
        setPlain (eq, id ("gain"), bands[i].gain);
        setPlain (eq, id ("q"), bands[i].q);
        setPlain (eq, id ("slope"), (float) bands[i].slope);
        setPlain (eq, id ("on"), 1.0f);
    }
    // Extras for single bands, by zero-based index: 1 is the mud cut at 320 Hz, 3 the notch, 4 the
    // air shelf and 5 the de-harsh bell.
    setPlain (eq, bandParamId (1, "dyn"), 1.0f);
    setPlain (eq, bandParamId (1, "drng"), -5.0f);
    setPlain (eq, bandParamId (3, "byp"), 1.0f);
    setPlain (eq, bandParamId (4, "solo"), 1.0f);
    setPlain (eq, bandParamId (5, "st"), 4.0f);
}

// A beat-like bed: noise with a slow decay every 0.25 s plus a low drone, 0.5 s blocks.
std::vector<float> beat (int numSamples, int offset)
{
    std::vector<float> out ((size_t) numSamples);
    // Seeding from the offset gives each block its own noise, yet the same noise on every run and
    // for both themes, so the pictures can be repeated.
    juce::Random random (offset + 1);
    for (int n = 0; n < numSamples; ++n)
    {
        const int t = n + offset;
        // 12000 samples are 0.25 s at 48 kHz. The envelope restarts at 1, is down to 0.37 after
        // 2500 samples (52 ms) and to about 0.008 just before the next hit.
        const float env = std::exp (-(float) (t % 12000) / 2500.0f);
        out[(size_t) n] = 0.35f * env * (random.nextFloat() * 2.0f - 1.0f)
                          + 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * t / 48000.0);
    }
    return out;
}

// Plays the voice into eq and the beat into other while ticking eq's editor; the registry
// refills the other's analyser every 20 ms, so the ticks keep a real-time pace.
void playBoth (CarvoProcessor& eq, CarvoProcessor& other, CarvoEditor& editor, int ticks)
{
    // Both processors are prepared again and offset starts from zero on each call, so a second
    // call replays the signals from their beginning.
    eq.prepareToPlay (48000.0, 512);
    other.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int offset = 0;
    for (int t = 0; t < ticks; ++t)
    {
        // Three blocks are 1536 samples, or 32 ms of audio, per tick; 90 ticks play 2.88 s.
        for (int b = 0; b < 3; ++b, offset += 512)
        {
            const auto x = vowel (512, 48000.0, offset);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, x.data(), 512);
            eq.processBlock (buffer, midi);
            // The buffer still holds eq's output here, so both channels are overwritten before the
            // other instance processes it.
            const auto y = beat (512, offset);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, y.data(), 512);
            other.processBlock (buffer, midi);
        }
        editor.runTimerOnce();
        // Just longer than the 20 ms refill interval, so a new refill is due by the next tick.
        std::this_thread::sleep_for (std::chrono::milliseconds (21));
    }
}

// Writes two seconds of mono 24-bit noise tilted towards the treble to a fixed name in the temp
// folder. Returns an empty File if no writer could be made.
juce::File writeBrightReference()
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("vyr_carvo_snapshot_reference.wav");
    // A JUCE file output stream opens an existing file at its end, so an old copy has to go first
    // or the new audio would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::FileOutputStream> out (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 24, {}, 0));
    if (writer == nullptr)
        return {};
    // The writer owns the stream once it has been created, so the unique_ptr must let go to avoid
    // a double delete. On the failure path above it still owns the stream and frees it.
    out.release();
    juce::Random random (5);
    std::vector<float> x (96000);
    float last = 0.0f;
    for (auto& v : x)
    {
        const float white = 0.4f * (random.nextFloat() * 2.0f - 1.0f);
        // Subtracting 0.7 of the previous sample favours high frequencies: the gain is 0.6 * 0.3 =
        // 0.18 at DC and 0.6 * 1.7 = 1.02 at Nyquist, about 15 dB apart. The peak stays within
        // 0.41, so nothing clips.
        v = 0.6f * (white - 0.7f * last);
        last = white;
    }
    const float* ch[1] { x.data() };
    writer->writeFromFloatArrays (ch, 1, (int) x.size());
    // The writer is destroyed on return, which completes the WAV header and closes the file before
    // the caller opens it.
    return file;
}

// Scale 1.0 gives one pixel per logical unit, so an 1100 by 700 editor becomes a picture of that
// size.
bool write (juce::AudioProcessorEditor& editor, const juce::File& file)
{
    return vyr::snapshots::writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), file);
}

bool renderCarvo (const juce::File& folder)
{
    // The folder has to exist before the file below can be written. The address in that file is on
    // the local machine.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    vyr::getWindowFile (vyr::vyr_carvo::kit()).deleteFile();

    bool ok = true;
    for (const bool light : { false, true })
    {
        // A global, so it is set before any processor or editor of this pass is built.
        vyr::lightTheme = light;
        const juce::String theme = light ? "light" : "dark";
        {
            // The empty EQ with its hints, after its first tick.
            CarvoProcessor eq;
            std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
            editor->setSize (1100, 700);
            dynamic_cast<CarvoEditor&> (*editor).runTimerOnce();
            ok &= write (*editor, folder.getChildFile ("carvo_empty_" + theme + ".png"));
            // JUCE requires the processor to be told before its editor is destroyed. The
            // unique_ptr is declared after eq, so the editor also goes first when the scope ends.
            eq.editorBeingDeleted (editor.get());
        }
        {
            // A vocal-shaped EQ over a rendered vowel, the dynamic band selected; then the info
            // box of the air shelf near the right edge; then the three widths.
            CarvoProcessor eq;
            shapeVocal (eq);
            std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
            auto& carvo = dynamic_cast<CarvoEditor&> (*editor);
            editor->setSize (1100, 700);
            carvo.getCarvoContent().selectBand (1);
            playAndTick (eq, carvo, 1.5);
            ok &= write (*editor, folder.getChildFile ("carvo_vocal_" + theme + ".png"));

            auto& screen = carvo.getCarvoContent().screen;
            screen.updateHover ({ screen.bandX (4), screen.bandY (4) });
            ok &= write (*editor, folder.getChildFile ("carvo_info_" + theme + ".png"));
            // A made-up exit event ends the hover set above, so the width pictures are taken
            // without the cursor on the shelf.
            screen.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                &screen, &screen, juce::Time(), {}, juce::Time(), 1, false));
            for (int width : { 660, 1760 })
            {
                // Keeps the 1100:700 proportions: 660 wide gives 420 high, and 1760 gives 1120.
                editor->setSize (width, juce::roundToInt (width * 700.0 / 1100.0));
                ok &= write (*editor, folder.getChildFile ("carvo_w" + juce::String (width) + "_" + theme + ".png"));
            }
            eq.editorBeingDeleted (editor.get());
        }
        {
            // COMPARE against a beat on another instance, with the clash regions; the
            // resonance finder's markers on the same screen.
            CarvoProcessor eq, other;
            other.setInstanceName ("Drum bus");
            std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
            auto& carvo = dynamic_cast<CarvoEditor&> (*editor);
            editor->setSize (1100, 700);
            auto& screen = carvo.getCarvoContent().screen;
            // The second instance is already constructed and named when the list is taken; eq
            // passes its own id.
            screen.applyCompareResult (1, InstanceRegistry::instance().listOthers (eq.instanceId()));
            screen.toggleResonanceFinder();
            playBoth (eq, other, carvo, 90);
            screen.updateHover ({ 300.0f, 438.0f - 40.0f });
            ok &= write (*editor, folder.getChildFile ("carvo_compare_" + theme + ".png"));

            // Narrow clash zones side by side, the cursor readout over the first of them.
            auto narrow = screen.getAnalysis();
            // Edges in Hz, with gaps as small as 5 Hz (200 to 205). narrow is a copy of the
            // analysis, so the change reaches the screen only through stageAnalysis.
            narrow.clashRegions = { { 180.0f, 200.0f }, { 205.0f, 225.0f }, { 240.0f, 300.0f }, { 2000.0f, 2100.0f }, { 2150.0f, 2250.0f } };
            screen.stageAnalysis (narrow);
            screen.updateHover ({ screen.freqToX (170.0f), screen.getHeight() - 40.0f });
            ok &= write (*editor, folder.getChildFile ("carvo_clash_narrow_" + theme + ".png"));

            // GRAB: the frozen output and its peaks, one hovered.
            screen.applyCompareResult (1000, {});
            // The second toggle, which undoes the one made before the COMPARE picture.
            screen.toggleResonanceFinder();
            carvo.runTimerOnce();
            screen.toggleGrab();
            screen.updateHover ({ 500.0f, 250.0f });
            const auto& grabPeaks = screen.getAnalysis().grabPeaks;
            const auto& frozenCurve = screen.getAnalysis().frozenCurve;
            if (! grabPeaks.empty())
            {
                // A peak is an index into frozenCurve, which has one point for every two pixels:
                // peak 250 lies at x = 500.
                const int p = grabPeaks[grabPeaks.size() / 2];
                screen.updateHover ({ 2.0f * (float) p, screen.analyzerDbToY (frozenCurve[(size_t) p]) });
            }
            ok &= write (*editor, folder.getChildFile ("carvo_grab_" + theme + ".png"));

            // The hovered peak whose label comes nearest the empty screen's hint line (the hint
            // gives way while GRAB draws its peaks).
            if (! grabPeaks.empty())
            {
                // Works out to 84 above the middle of the screen. The loop takes each label to be
                // 20 above its curve point and keeps the peak with the smallest distance; on a tie
                // the earlier one stays.
                const float hintY = (float) screen.getHeight() / 2.0f - 92.0f + 8.0f;
                int nearest = grabPeaks.front();
                for (const int p : grabPeaks)
                    if (std::abs (screen.analyzerDbToY (frozenCurve[(size_t) p]) - 20.0f - hintY)
                        < std::abs (screen.analyzerDbToY (frozenCurve[(size_t) nearest]) - 20.0f - hintY))
                        nearest = p;
                screen.updateHover ({ 2.0f * (float) nearest, screen.analyzerDbToY (frozenCurve[(size_t) nearest]) });
            }
            ok &= write (*editor, folder.getChildFile ("carvo_grab_hint_" + theme + ".png"));
            screen.toggleGrab();

            // EQ MATCH: the voice learned, a bright reference file read, the proposal drawn.
            auto& panel = screen.getMatchPanel();
            screen.getPill (CarvoScreen::Pill::match).onClick();
            // The first toggle starts learning and the second ends it, so only the 20 ticks in
            // between, 0.64 s of audio, are learned.
            panel.toggleLearning();
            playBoth (eq, other, carvo, 20);
            panel.toggleLearning();
            panel.startReading (writeBrightReference());
            // The file is read in the background. The wait ends as soon as reading does, or after
            // 2000 rounds of 5 ms, about 10 s; after that the picture is taken anyway.
            for (int i = 0; i < 2000 && panel.isReading(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            carvo.runTimerOnce();
            screen.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                &screen, &screen, juce::Time(), {}, juce::Time(), 1, false));
            ok &= write (*editor, folder.getChildFile ("carvo_match_" + theme + ".png"));
            eq.editorBeingDeleted (editor.get());
        }
        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.getChain().addSlot ("MURLE");
            rack.getChain().addSlot ("CARVO");
            rack.getChain().selectSlot (1);
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            // No audio is played for this picture; the rack is only ticked.
            for (int i = 0; i < 31; ++i)
                vyr::snapshots::tickRack (rackEditor);
            ok &= write (*editor, folder.getChildFile ("carvo_rack_" + theme + ".png"));
            rack.editorBeingDeleted (editor.get());
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("carvo", renderCarvo);
} // namespace

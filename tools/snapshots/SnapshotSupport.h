#pragma once

// The scaffolding every module snapshot shares: playing a signal through a processor while its
// editor's timer runs, writing an editor's PNG, rendering scenes in both themes, and the rack window
// with the module's slot selected.

#include "kit/DataFolder.h"
#include "kit/Kit.h"
#include "kit/PresetManager.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace vyr::snapshots
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** About ten seconds of a sung vowel that jumps between quiet and loud every 1.6 s (150 blocks). */
inline std::vector<float> levelJumpVocal()
{
    const auto sung = vyr_test::glottalVowel (vyr_test::pitchContour ({ { 57.0, 0.0, 1.0 }, { 60.0, 0.0, 1.0 } }, rate, 20.0), rate, 0.5f);
    std::vector<float> v (900 * (size_t) block);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = ((i / (size_t) block / 150) % 2 == 0 ? 0.06f : 0.5f) * sung[i % sung.size()];
    return v;
}

inline const char* themeName (bool light) { return light ? "light" : "dark"; }

/** Sets the theme and saves it: every editor reloads the saved theme when it opens, so a theme
    file left by an earlier render would otherwise win. */
inline void useTheme (bool light)
{
    vyr::lightTheme = light;
    vyr::saveTheme();
}

/** Back to the dark theme, with no theme file left for the renders after this one. */
inline void restoreDarkTheme()
{
    vyr::lightTheme = false;
    vyr::getThemeFile().deleteFile();
}

/** Keeps the rack's update check off the network: nothing listens on the discard port. */
inline void prepareMakerFolder()
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
}

constexpr size_t whole = std::numeric_limits<size_t>::max();

/** Runs samples [from, to) of v through process block by block (both channels) and calls tick
    about every 33 ms (tickEvery samples), as the editor's timer would. */
template <typename Process, typename Tick>
void play (const std::vector<float>& v, Process&& process, Tick&& tick, size_t from = 0, size_t to = whole, int tickEvery = 1584)
{
    to = std::min (to, v.size());
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    for (size_t start = from; start + block <= to; start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, v.data() + start, block);
        process (buffer, midi);
        sinceTick += block;
        if (sinceTick >= tickEvery)
        {
            sinceTick -= tickEvery;
            tick();
        }
    }
}

/** Plays v, looping, in ticks pieces of 1600 samples (one 33 ms editor tick each) through process,
    calling tick after each piece; the right channel is scaled by rightGain. */
template <typename Process, typename Tick>
void playPieces (const std::vector<float>& v, int ticks, Process&& process, Tick&& tick, float rightGain = 1.0f)
{
    juce::AudioBuffer<float> buffer (2, 1600);
    juce::MidiBuffer midi;
    size_t position = 0;
    for (int t = 0; t < ticks; ++t)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float x = v[position];
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x * rightGain);
            position = (position + 1) % v.size();
        }
        process (buffer, midi);
        tick();
    }
}

/** Runs an editor's timer once by hand, as the message loop does within 33 ms of opening it, so
    what the editor refreshes on its tick (curves, readouts, dimming) matches its state. Every
    editor here, the kit's and the tuners' own, is a juce::Timer. */
inline void runTimerOnce (juce::Component* editor)
{
    if (auto* timer = dynamic_cast<juce::Timer*> (editor))
        timer->timerCallback();
}

/** One timer period of the rack window: the rack editor's timer, then that of the module editor
    it shows. */
inline void tickRack (RackEditor& rackEditor)
{
    rackEditor.runTimerOnce();
    runTimerOnce (rackEditor.getRackContent().getModuleEditor());
}

/** Plays v through processor, ticking editor. */
template <typename Processor, typename Editor>
void playInto (const std::vector<float>& v, Processor& processor, Editor& editor)
{
    play (v, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
          [&] { editor.runTimerOnce(); });
}

/** Opens processor's editor, lets drive work on it (as Editor), writes it to file and closes it. */
template <typename Editor = vyr::ScaledEditor, typename Processor, typename Drive>
bool snapEditor (Processor& processor, const juce::File& file, Drive&& drive)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    drive (dynamic_cast<Editor&> (*editor));
    const auto ok = writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), file);
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    return ok;
}

/** Opens processor's editor, runs its timer once, writes it to file and closes it. */
inline bool snapEditor (juce::AudioProcessor& processor, const juce::File& file)
{
    return snapEditor<juce::AudioProcessorEditor> (processor, file, [] (juce::AudioProcessorEditor& e) { runTimerOnce (&e); });
}

/** Sets the parameter with this ID, if the processor has it, to a plain value. */
inline void setPlain (juce::AudioProcessor& p, const char* id, float v)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            vyr::setParameterPlainValue (*ranged, v);
}

template <typename Processor>
struct Scene
{
    const char* name;
    std::function<void (Processor&)> setup;
};

/** Each scene in both themes at the default window size, set up before prepareToPlay and played
    the signal: <prefix>_<scene>_<theme>.png. */
template <typename Processor>
bool renderScenes (const juce::File& folder, const juce::String& prefix, vyr::KitInstance& kit,
                   const std::vector<Scene<Processor>>& scenes, const std::vector<float>& signal)
{
    bool ok = true;
    for (const auto& scene : scenes)
        for (const bool light : { false, true })
        {
            useTheme (light);
            vyr::getWindowFile (kit).deleteFile();
            Processor processor;
            if (scene.setup)
                scene.setup (processor);
            processor.prepareToPlay (rate, block);
            ok &= snapEditor (processor, folder.getChildFile (prefix + "_" + scene.name + "_" + themeName (light) + ".png"),
                              [&] (vyr::ScaledEditor& e) { playInto (signal, processor, e); });
        }
    restoreDarkTheme();
    return ok;
}

/** The editor idle (not prepared, no audio) in the dark theme at a given window width, after its
    first tick. */
template <typename Processor>
bool renderIdleAtWidth (const juce::File& file, vyr::KitInstance& kit, int width)
{
    restoreDarkTheme();
    vyr::getWindowFile (kit).replaceWithText (juce::String (width));
    Processor processor;
    const auto ok = snapEditor (processor, file);
    vyr::getWindowFile (kit).deleteFile();
    return ok;
}

/** The rack window in both themes: setup fills the chain and selects the slot; the signal's samples
    [from, to) play while the rack editor's and the embedded ModuleEditor's timers run by hand (no
    message loop here). Writes <stem><theme>.png. */
template <typename ModuleEditor = vyr::ScaledEditor, typename Setup>
bool renderRack (const juce::File& folder, const juce::String& stem, Setup&& setup, const std::vector<float>& signal,
                 size_t from = 0, size_t to = whole, int tickEvery = 1584)
{
    prepareMakerFolder();
    bool ok = true;
    for (const bool light : { false, true })
    {
        useTheme (light);
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        setup (rack, light);
        ok &= snapEditor<RackEditor> (rack, folder.getChildFile (stem + themeName (light) + ".png"),
                                      [&] (RackEditor& rackEditor)
                                      {
                                          rackEditor.runTimerOnce();
                                          play (signal, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
                                                [&]
                                                {
                                                    rackEditor.runTimerOnce();
                                                    if (auto* module = dynamic_cast<ModuleEditor*> (rackEditor.getRackContent().getModuleEditor()))
                                                        module->runTimerOnce();
                                                },
                                                from, to, tickEvery);
                                      });
    }
    restoreDarkTheme();
    return ok;
}
/** A dynamics module on the level-jump vocal with its first factory preset, ticked every third
    block (32 ms of audio), alone and after MURLE in the rack: <prefix>_<theme>.png and
    <prefix>_rack_<theme>.png. */
template <typename Processor>
bool renderOnLevelJumps (const juce::File& folder, const juce::String& prefix, const juce::String& type)
{
    constexpr int everyThirdBlock = 3 * block;
    const auto vocal = levelJumpVocal();
    bool ok = true;
    for (const bool light : { false, true })
    {
        useTheme (light);
        Processor processor;
        processor.setCurrentProgram (1);
        processor.prepareToPlay (rate, block);
        ok &= snapEditor (processor, folder.getChildFile (prefix + "_" + themeName (light) + ".png"),
                          [&] (vyr::ScaledEditor& e)
                          {
                              play (vocal, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                                    [&] { e.runTimerOnce(); }, 0, whole, everyThirdBlock);
                          });
    }
    ok &= renderRack (folder, prefix + "_rack_", [&] (RackProcessor& rack, bool)
                      {
                          rack.getChain().addSlot ("MURLE");
                          rack.getChain().addSlot (type);
                          rack.getChain().selectSlot (1);
                      },
                      vocal, 0, whole, everyThirdBlock);
    return ok;
}
} // namespace vyr::snapshots

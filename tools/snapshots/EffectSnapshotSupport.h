#pragma once

// Renders an effect module's editor on a phrased vocal, alone at several widths and embedded in
// the rack window, in both themes: <name>_<scene>_<theme>[_<width>].png and <name>_rack_<theme>.png.

#include "kit/Kit.h"
#include "kit/PresetManager.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

#include <functional>

namespace vyr::snapshots::effects
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** Four seconds of a sung "ah" at 220 Hz in phrases of 0.6 s with 0.3 s rests, so a ducker
    closes on the voice and opens in the rests. */
inline std::vector<float> phrasedVocal()
{
    const auto n = (int) (rate * 4.0);
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 4.0), rate, 0.4f);
    v.resize ((size_t) n, 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        if ((i % (size_t) (rate * 0.9)) >= (size_t) (rate * 0.6))
            v[i] = 0.0f;
    return v;
}

/** Runs the vocal through process block by block and calls tick about every 33 ms. */
template <typename Process, typename Tick>
void play (Process&& process, Tick&& tick)
{
    const auto v = phrasedVocal();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    for (size_t start = 0; start + block <= v.size(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, v.data() + start, block);
        process (buffer, midi);
        sinceTick += block;
        if (sinceTick >= 1584)
        {
            sinceTick -= 1584;
            tick();
        }
    }
}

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

/** Every scene in both themes at the design width; the first scene also at 660 and 1760. */
template <typename Processor>
bool renderAlone (const juce::File& folder, const juce::String& prefix, vyr::KitInstance& kit,
                  const std::vector<Scene<Processor>>& scenes)
{
    bool ok = true;
    for (size_t k = 0; k < scenes.size(); ++k)
        for (const bool light : { false, true })
            for (const int width : { 1100, 660, 1760 })
            {
                if (k > 0 && width != 1100)
                    continue;
                vyr::lightTheme = light;
                vyr::getWindowFile (kit).replaceWithText (juce::String (width));
                Processor processor;
                if (scenes[k].setup)
                    scenes[k].setup (processor);
                processor.prepareToPlay (rate, block);
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                auto& e = dynamic_cast<vyr::ScaledEditor&> (*editor);
                play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                      [&] { e.runTimerOnce(); });
                const auto name = prefix + "_" + scenes[k].name + "_" + (light ? "light" : "dark")
                                  + (width != 1100 ? "_" + juce::String (width) : juce::String()) + ".png";
                ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), folder.getChildFile (name));
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
    vyr::getWindowFile (kit).deleteFile();
    vyr::lightTheme = false;
    return ok;
}

/** The rack window with a chain of CARVO and the module, the module selected, on the vocal. */
inline bool renderInRack (const juce::File& folder, const juce::String& prefix, const juce::String& type)
{
    // Keep the update check off the network: nothing listens on the discard port.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        rack.addSlot ("CARVO");
        rack.addSlot (type);
        rack.selectedSlot = 1;

        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
        rackEditor.runTimerOnce();
        play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
              [&]
              {
                  rackEditor.runTimerOnce();
                  // No message loop here: the embedded editor's own timer is run by hand.
                  if (auto* module = dynamic_cast<vyr::ScaledEditor*> (rackEditor.getRackContent().getModuleEditor()))
                      module->runTimerOnce();
              });
        ok &= writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                        folder.getChildFile (prefix + "_rack_" + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    return ok;
}
} // namespace vyr::snapshots::effects

// The air enhancer's editor on a sung vowel with breath noise, alone and in the rack window,
// both themes: nimbra_<state>_<theme>.png and rack_nimbra_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/nimbra/NimbraEditor.h"
#include "modules/nimbra/NimbraProcessor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Three seconds of a sung "ah" at 220 Hz with a little hiss, in phrases.
std::vector<float> vocal()
{
    const auto n = (int) (rate * 3.0);
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 3.0), rate, 0.4f);
    const auto hiss = vyr_test::whiteNoise (n, 0.004f, 11);
    v.resize ((size_t) n, 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = ((i / (size_t) (rate * 0.6)) % 3 == 2 ? 0.0f : v[i]) + hiss[i];
    return v;
}

// Runs the vocal through process() block by block and ticks the editor about every 33 ms.
template <typename Process, typename Tick>
void play (Process&& process, Tick&& tick)
{
    const auto v = vocal();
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

void setPlain (mod_nimbra::NimbraProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

bool renderAlone (const juce::File& folder)
{
    struct Scene { const char* name; void (*setup) (mod_nimbra::NimbraProcessor&); };
    const Scene scenes[] = {
        { "default", [] (mod_nimbra::NimbraProcessor&) {} },
        { "wide", [] (mod_nimbra::NimbraProcessor& p) { p.setCurrentProgram (7); setPlain (p, "silk", 0.0f); } },
        { "cleanoff", [] (mod_nimbra::NimbraProcessor& p) { p.setCurrentProgram (9); setPlain (p, "clean", 0.0f); setPlain (p, "presence", 0.0f); } },
        { "bypassed", [] (mod_nimbra::NimbraProcessor& p) { setPlain (p, "bypass", 1.0f); } },
    };

    bool ok = true;
    for (const auto& scene : scenes)
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            vyr::getWindowFile (vyr::vyr_nimbra::kit()).deleteFile();
            mod_nimbra::NimbraProcessor processor;
            scene.setup (processor);
            processor.prepareToPlay (rate, block);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& e = dynamic_cast<vyr::ScaledEditor&> (*editor);
            play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                  [&] { e.runTimerOnce(); });

            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile (juce::String ("nimbra_") + scene.name + "_" + (light ? "light" : "dark") + ".png"));
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

    // One render at the smallest window width, to see the scaled text.
    {
        vyr::lightTheme = false;
        vyr::getWindowFile (vyr::vyr_nimbra::kit()).replaceWithText ("660");
        mod_nimbra::NimbraProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile ("nimbra_default_dark_660.png"));
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        vyr::getWindowFile (vyr::vyr_nimbra::kit()).deleteFile();
    }
    return ok;
}

bool renderInRack (const juce::File& folder)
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
        rack.addSlot ("MURLE");
        rack.addSlot ("NIMBRA");
        rack.setChainName ("Air test");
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

        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile (juce::String ("rack_nimbra_") + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("nimbra", renderAlone);
const vyr::snapshots::Registration inRack ("nimbra_rack", renderInRack);
} // namespace

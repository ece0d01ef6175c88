// The de-esser's editor on a sung line with sibilants, alone and in the rack window, both themes:
// lisso_<scene>_<theme>.png and rack_lisso_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/lisso/LissoEditor.h"
#include "modules/lisso/LissoProcessor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/modules/lisso/LissoTestHelpers.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Runs the sibilant voice through process() block by block and ticks the editor about every 33 ms.
template <typename Process, typename Tick>
void play (Process&& process, Tick&& tick)
{
    const auto v = lisso_test::sibilantVoice (rate, 5).samples;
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

void setPlain (mod_lisso::LissoProcessor& p, const char* id, float v)
{
    vyr::setParameterPlainValue (*p.parameters.getParameter (id), v);
}

bool renderAlone (const juce::File& folder)
{
    struct Scene { const char* name; void (*setup) (mod_lisso::LissoProcessor&); };
    const Scene scenes[] = {
        { "default", [] (mod_lisso::LissoProcessor&) {} },
        { "wide", [] (mod_lisso::LissoProcessor& p) { p.setCurrentProgram (8); setPlain (p, "width", 1.6f); } },
        { "listen", [] (mod_lisso::LissoProcessor& p) { p.setCurrentProgram (1); setPlain (p, "listen", 1.0f); } },
    };

    bool ok = true;
    for (const auto& scene : scenes)
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            vyr::getWindowFile (vyr::vyr_lisso::kit()).deleteFile();
            mod_lisso::LissoProcessor processor;
            scene.setup (processor);
            processor.prepareToPlay (rate, block);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& e = dynamic_cast<vyr::ScaledEditor&> (*editor);
            play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                  [&] { e.runTimerOnce(); });

            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile (juce::String ("lisso_") + scene.name + "_" + (light ? "light" : "dark") + ".png"));
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }

    // Idle (no audio yet) at the smallest window width.
    {
        vyr::lightTheme = false;
        vyr::getWindowFile (vyr::vyr_lisso::kit()).replaceWithText ("660");
        mod_lisso::LissoProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile ("lisso_idle_dark_660.png"));
        processor.editorBeingDeleted (editor.get());
        editor.reset();
        vyr::getWindowFile (vyr::vyr_lisso::kit()).deleteFile();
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
        rack.addSlot ("CARVO");
        rack.addSlot ("LISSO");
        rack.setChainName ("Esses test");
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
                                        folder.getChildFile (juce::String ("rack_lisso_") + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("lisso", renderAlone);
const vyr::snapshots::Registration inRack ("lisso_rack", renderInRack);
} // namespace

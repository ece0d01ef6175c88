// The noise suppressor's editor alone (idle, learning, and after learning on a noisy vowel) and
// in the rack window, both themes: murle_<state>_<theme>.png and rack_murle_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/murle/MurleEditor.h"
#include "modules/murle/MurleProcessor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/modules/murle/MurleTestHelpers.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Plays seconds of the noisy vowel from offset through process(), ticking about every 33 ms.
template <typename Process, typename Tick>
void play (const std::vector<float>& v, double fromSeconds, double seconds, Process&& process, Tick&& tick)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    const auto from = (size_t) (fromSeconds * rate), to = std::min (v.size(), (size_t) ((fromSeconds + seconds) * rate));
    for (size_t start = from; start + block <= to; start += block)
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

bool renderAlone (const juce::File& folder)
{
    const auto track = murle_test::noisyVoice (rate, 6.0, 0.06f, 0.004f, 0.002f);
    struct Scene { const char* name; int mode; };
    const Scene scenes[] = { { "idle", 0 }, { "learning", 1 }, { "learned", 2 } };

    bool ok = true;
    for (const auto& scene : scenes)
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            vyr::getWindowFile (vyr::vyr_murle::kit()).deleteFile();
            mod_murle::MurleProcessor processor;
            processor.prepareToPlay (rate, block);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& e = dynamic_cast<vyr::ScaledEditor&> (*editor);
            auto process = [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); };
            auto tick = [&] { e.runTimerOnce(); };
            if (scene.mode == 0)
                e.runTimerOnce();
            else
            {
                // Learn on the noise-only lead-in, then play the voice.
                processor.engine.learnRequested = true;
                play (track.mix, 0.0, scene.mode == 1 ? 0.9 : 6.0, process, tick);
            }

            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile (juce::String ("murle_") + scene.name + "_" + (light ? "light" : "dark") + ".png"));
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    // Keep the update check off the network: nothing listens on the discard port.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    const auto track = murle_test::noisyVoice (rate, 4.0, 0.06f, 0.004f, 0.002f);

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        rack.addSlot ("MURLE");
        rack.addSlot ("CARVO");
        rack.setChainName ("Noise test");
        rack.selectedSlot = 0;

        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
        rackEditor.runTimerOnce();
        play (track.mix, 0.0, 3.2, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
              [&]
              {
                  rackEditor.runTimerOnce();
                  // No message loop here: the embedded editor's own timer is run by hand.
                  if (auto* module = dynamic_cast<vyr::ScaledEditor*> (rackEditor.getRackContent().getModuleEditor()))
                      module->runTimerOnce();
              });

        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile (juce::String ("rack_murle_") + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("murle", renderAlone);
const vyr::snapshots::Registration inRack ("murle_rack", renderInRack);
} // namespace

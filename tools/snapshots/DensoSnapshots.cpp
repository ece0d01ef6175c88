// VYR-DENSO's editor compressing a sung phrase and gating the pause after it, alone and in the
// rack window, both themes: denso_<scene>_<theme>.png and denso_rack_<scene>_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/denso/DensoEditor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// Two seconds of a sung vowel: 1.2 s of voice, then breath noise in the pause.
std::vector<float> phrase()
{
    const int n = (int) rate * 2;
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 2.0), rate, 0.7f);
    const auto hiss = vyr_test::whiteNoise (n, 0.0006f, 11);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (i < (int) (rate * 1.2) ? v[(size_t) i] : 0.0f) + hiss[(size_t) i];
    return v;
}

struct Scene
{
    const char* name;
    int preset;        // factory preset index
    double stopAt;     // seconds of the phrase played before the picture
    bool sidechain;    // the host connected the sidechain input
};

const Scene scenes[] = {
    { "compressing", 1, 0.9, false },    // "Record Safe": COMP + GATE in the middle of the phrase
    { "gate_closed", 1, 1.9, false },    // ... and in the pause after it
    { "comp_only", 6, 0.9, true },       // "Pop Polish" in a host that feeds the sidechain
    { "gate_only", 10, 0.9, false },     // "Noise Gate Only"
};

// Plays the phrase up to stopAt through process, ticking the editor as its timer would.
template <typename Process, typename Tick>
void play (double stopAt, Process&& process, Tick&& tick)
{
    const auto signal = phrase();
    juce::AudioBuffer<float> buffer (2, block);
    const int end = (int) (stopAt * rate);
    int sinceTick = 0;
    for (int pos = 0; pos + block <= end; pos += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, signal.data() + pos, block);
        process (buffer);
        sinceTick += block;
        if (sinceTick >= 1584)   // 33 ms
        {
            sinceTick -= 1584;
            tick();
        }
    }
}

bool renderAlone (const juce::File& folder)
{
    bool ok = true;
    for (const auto& scene : scenes)
    {
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            mod_denso::DensoProcessor processor;
            if (scene.sidechain)
            {
                auto layout = processor.getBusesLayout();
                layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
                processor.setBusesLayout (layout);
            }
            processor.setCurrentProgram (scene.preset);
            processor.prepareToPlay (rate, block);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& densoEditor = dynamic_cast<mod_denso::DensoEditor&> (*editor);
            juce::MidiBuffer midi;
            juce::AudioBuffer<float> withSidechain (4, block);
            play (scene.stopAt,
                  [&] (juce::AudioBuffer<float>& b)
                  {
                      if (! scene.sidechain)
                          return processor.processBlock (b, midi);
                      for (int ch = 0; ch < 4; ++ch)
                          withSidechain.copyFrom (ch, 0, b, ch % 2, 0, block);
                      processor.processBlock (withSidechain, midi);
                  },
                  [&] { densoEditor.runTimerOnce(); });
            densoEditor.runTimerOnce();

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            ok &= vyr::snapshots::writePng (image, folder.getChildFile (juce::String ("denso_") + scene.name + "_"
                                                                        + (light ? "light" : "dark") + ".png"));
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }
    vyr::lightTheme = false;
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");

    bool ok = true;
    for (const auto& scene : { scenes[0], scenes[1] })
    {
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (rate, block);
            rack.addSlot ("MURLE");
            rack.addSlot ("DENSO");
            rack.setChainName ("Lead vocal");
            rack.selectedSlot = 1;
            rack.getSlots()[1]->processor->setCurrentProgram (scene.preset);

            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            for (int i = 0; i < 3; ++i)
                rackEditor.runTimerOnce();

            juce::MidiBuffer midi;
            play (scene.stopAt, [&] (juce::AudioBuffer<float>& b) { rack.processBlock (b, midi); },
                  [&]
                  {
                      rackEditor.runTimerOnce();
                      if (auto* module = rack.getSlots()[1]->processor->getActiveEditor())
                          if (auto* scaled = dynamic_cast<vyr::ScaledEditor*> (module))
                              scaled->runTimerOnce();
                  });
            rackEditor.runTimerOnce();

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            ok &= vyr::snapshots::writePng (image, folder.getChildFile (juce::String ("denso_rack_") + scene.name + "_"
                                                                        + (light ? "light" : "dark") + ".png"));
            rack.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("denso", renderAlone);
const vyr::snapshots::Registration inRack ("denso_rack", renderInRack);
} // namespace

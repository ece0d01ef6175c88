// VYR-DENSO's editor compressing a sung phrase and gating the pause after it, alone and in the
// rack window, both themes: denso_<scene>_<theme>.png and denso_rack_<scene>_<theme>.png.

#include "modules/denso/DensoEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

// Two seconds of a sung vowel: 1.2 s of voice, then breath noise in the pause.
std::vector<float> phrase()
{
    const int n = (int) rate * 2;
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 2.0), rate, 0.7f);
    const auto hiss = vyr_test::whiteNoise (n, 0.0006f, 11);
    // The voice stops abruptly at 1.2 s, but the hiss runs through the whole phrase, so the pause
    // holds a signal of about -64 dB instead of digital silence. The loop needs v to have at least
    // n samples.
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = (i < (int) (rate * 1.2) ? v[(size_t) i] : 0.0f) + hiss[(size_t) i];
    return v;
}

struct Scene
{
    const char* name;
    int preset;        // factory preset index
    // Has to stay within the two seconds of the phrase; below 1.2 it stops in the voice, above
    // that in the pause.
    double stopAt;     // seconds of the phrase played before the picture
    bool sidechain;    // the host connected the sidechain input
};

// The rack pictures take the first two entries by index, so new scenes belong after them.
const Scene scenes[] = {
    { "compressing", 1, 0.9, false },    // "Record Safe": COMP + GATE in the middle of the phrase
    { "gate_closed", 1, 1.9, false },    // ... and in the pause after it
    { "comp_only", 6, 0.9, true },       // "Pop Polish" in a host that feeds the sidechain
    { "gate_only", 10, 0.9, false },     // "Noise Gate Only"
};

// Renders each scene in both themes with a new processor every time, so no gain reduction or
// history carries over from one picture to the next.
bool renderAlone (const juce::File& folder)
{
    const auto signal = phrase();
    bool ok = true;
    for (const auto& scene : scenes)
    {
        for (const bool light : { false, true })
        {
            useTheme (light);
            mod_denso::DensoProcessor processor;
            if (scene.sidechain)
            {
                // Input bus 1 is the sidechain. The layout is changed before prepareToPlay, so the
                // processor is prepared with the channels it will really get.
                auto layout = processor.getBusesLayout();
                layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
                processor.setBusesLayout (layout);
            }
            processor.setCurrentProgram (scene.preset);
            processor.prepareToPlay (rate, block);
            // Two main channels followed by two sidechain channels, allocated once here and
            // refilled for each block.
            juce::AudioBuffer<float> withSidechain (4, block);
            ok &= snapEditor<mod_denso::DensoEditor> (processor, folder.getChildFile (juce::String ("denso_") + scene.name + "_" + themeName (light) + ".png"),
                                                      [&] (mod_denso::DensoEditor& densoEditor)
                                                      {
                                                          play (signal,
                                                                [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m)
                                                                {
                                                                    // Without a sidechain the stereo buffer goes
                                                                    // straight in and the copying below is skipped.
                                                                    if (! scene.sidechain)
                                                                        return processor.processBlock (b, m);
                                                                    // ch % 2 gives 0, 1, 0, 1, so the sidechain pair
                                                                    // carries the same phrase as the main pair. The copy
                                                                    // takes block samples, so each piece played must
                                                                    // have that length.
                                                                    for (int ch = 0; ch < 4; ++ch)
                                                                        withSidechain.copyFrom (ch, 0, b, ch % 2, 0, block);
                                                                    processor.processBlock (withSidechain, m);
                                                                },
                                                                [&] { densoEditor.runTimerOnce(); }, 0, (size_t) (scene.stopAt * rate));
                                                          // One more tick after the last audio, so the picture
                                                          // shows the state at stopAt.
                                                          densoEditor.runTimerOnce();
                                                      });
        }
    }
    restoreDarkTheme();
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    prepareMakerFolder();
    const auto signal = phrase();
    bool ok = true;
    for (const auto& scene : { scenes[0], scenes[1] })
    {
        for (const bool light : { false, true })
        {
            useTheme (light);
            // Removed for every picture, before the rack is built, so each one starts without a
            // stored window file.
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (rate, block);
            rack.getChain().addSlot ("MURLE");
            rack.getChain().addSlot ("DENSO");
            rack.getChain().setChainName ("Lead vocal");
            rack.getChain().selectSlot (1);
            // Slot 1 is DENSO because MURLE was added first. Both slots must exist here, as the
            // index is not checked.
            rack.getChain().getSlots()[1]->processor->setCurrentProgram (scene.preset);

            ok &= snapEditor<RackEditor> (rack, folder.getChildFile (juce::String ("denso_rack_") + scene.name + "_" + themeName (light) + ".png"),
                                          [&] (RackEditor& rackEditor)
                                          {
                                              for (int i = 0; i < 3; ++i)
                                                  rackEditor.runTimerOnce();
                                              play (signal, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
                                                    [&]
                                                    {
                                                        rackEditor.runTimerOnce();
                                                        // The module's editor is ticked separately from the
                                                        // rack's. It is looked up each time because there
                                                        // may be none yet.
                                                        if (auto* module = rack.getChain().getSlots()[1]->processor->getActiveEditor())
                                                            if (auto* scaled = dynamic_cast<vyr::ScaledEditor*> (module))
                                                                scaled->runTimerOnce();
                                                    },
                                                    0, (size_t) (scene.stopAt * rate));
                                              rackEditor.runTimerOnce();
                                          });
        }
    }
    restoreDarkTheme();
    return ok;
}

// Two registrations, so the pictures of the editor alone and those in the rack go under separate
// names.
const Registration alone ("denso", renderAlone);
const Registration inRack ("denso_rack", renderInRack);
} // namespace

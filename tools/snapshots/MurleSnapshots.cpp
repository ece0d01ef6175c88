// The noise suppressor's editor alone (idle, learning, and after learning on a noisy vowel) and
// in the rack window, both themes: murle_<state>_<theme>.png and rack_murle_<theme>.png.

#include "modules/murle/MurleEditor.h"
#include "modules/murle/MurleProcessor.h"
#include "tests/modules/murle/MurleTestHelpers.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

// Renders the MURLE editor to PNG, alone and as a rack slot, playing a synthetic noisy voice
// through the processor while the editor's timer is ticked by hand. The first render opens a fresh
// processor for each pairing of scene and theme, and the scene's mode decides how much audio runs
// before the picture is taken. The second leaves opening, playing and theme changes to renderRack
// and supplies only the chain and the signal. Both are registered by name at start-up, and a
// failed picture does not stop the remaining ones.
bool renderAlone (const juce::File& folder)
{
    const auto track = murle_test::noisyVoice (rate, 6.0, 0.06f, 0.004f, 0.002f);
    struct MurleScene { const char* name; int mode; };
    const MurleScene scenes[] = { { "idle", 0 }, { "learning", 1 }, { "learned", 2 } };

    bool ok = true;
    for (const auto& scene : scenes)
        for (const bool light : { false, true })
        {
            useTheme (light);
            // A width saved by an earlier render would otherwise carry over into this picture.
            vyr::getWindowFile (vyr::vyr_murle::kit()).deleteFile();
            mod_murle::MurleProcessor processor;
            processor.prepareToPlay (rate, block);
            ok &= snapEditor (processor, folder.getChildFile (juce::String ("murle_") + scene.name + "_" + themeName (light) + ".png"),
                              [&] (vyr::ScaledEditor& e)
                              {
                                  if (scene.mode == 0)
                                      e.runTimerOnce();
                                  else
                                  {
                                      // Learn on the noise-only lead-in, then play the voice.
                                      processor.engine.learnRequested = true;
                                      // play runs whole blocks only: 0.9 s is 43200 samples, so
                                      // the learning scene stops after 84 blocks of 512, while the
                                      // learned one goes on through the 6 s track.
                                      play (track.mix, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                                            [&] { e.runTimerOnce(); }, 0, (size_t) ((scene.mode == 1 ? 0.9 : 6.0) * rate));
                                  }
                              });
        }
    restoreDarkTheme();
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    return renderRack (folder, "rack_murle_", [] (RackProcessor& rack, bool)
                       {
                           // MURLE goes in first, so slot 0, selected below, is the one whose
                           // editor the rack shows.
                           rack.getChain().addSlot ("MURLE");
                           rack.getChain().addSlot ("CARVO");
                           rack.getChain().setChainName ("Noise test");
                           rack.getChain().selectSlot (0);
                       },
                       murle_test::noisyVoice (rate, 4.0, 0.06f, 0.004f, 0.002f).mix, 0, (size_t) (3.2 * rate));
}

const Registration alone ("murle", renderAlone);
const Registration inRack ("murle_rack", renderInRack);
} // namespace

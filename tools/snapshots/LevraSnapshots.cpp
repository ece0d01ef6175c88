// VYR-LEVRA's editor after a few seconds of a vocal with level jumps, alone and embedded in the
// rack window, both themes: levra_<theme>.png, levra_rack_<theme>.png.

#include "modules/levra/LevraProcessor.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

// The level-jump vocal with the editor ticked after every third block (32 ms of audio).
constexpr int everyThirdBlock = 3 * block;

bool renderLevra (const juce::File& folder)
{
    const auto vocal = levelJumpVocal();
    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        mod_levra::LevraProcessor levra;
        levra.setCurrentProgram (1);
        levra.prepareToPlay (rate, block);
        ok &= snapEditor (levra, folder.getChildFile (juce::String ("levra_") + themeName (light) + ".png"),
                          [&] (vyr::ScaledEditor& e)
                          {
                              play (vocal, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { levra.processBlock (b, m); },
                                    [&] { e.runTimerOnce(); }, 0, whole, everyThirdBlock);
                          });
    }
    ok &= renderRack (folder, "levra_rack_", [] (RackProcessor& rack, bool)
                      {
                          rack.addSlot ("MURLE");
                          rack.addSlot ("LEVRA");
                          rack.selectedSlot = 1;
                      },
                      vocal, 0, whole, everyThirdBlock);
    return ok;
}

const Registration registration ("levra", renderLevra);
} // namespace

// VYR-EMBRA's editor after a few seconds of a vocal with level jumps, compressing it, alone and embedded in the
// rack window, both themes: embra_<theme>.png, embra_rack_<theme>.png.

#include "modules/embra/EmbraProcessor.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

// The level-jump vocal with the editor ticked after every third block (32 ms of audio).
constexpr int everyThirdBlock = 3 * block;

bool renderEmbra (const juce::File& folder)
{
    const auto vocal = levelJumpVocal();
    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        mod_embra::EmbraProcessor embra;
        embra.setCurrentProgram (1);
        embra.prepareToPlay (rate, block);
        ok &= snapEditor (embra, folder.getChildFile (juce::String ("embra_") + themeName (light) + ".png"),
                          [&] (vyr::ScaledEditor& e)
                          {
                              play (vocal, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { embra.processBlock (b, m); },
                                    [&] { e.runTimerOnce(); }, 0, whole, everyThirdBlock);
                          });
    }
    ok &= renderRack (folder, "embra_rack_", [] (RackProcessor& rack, bool)
                      {
                          rack.addSlot ("MURLE");
                          rack.addSlot ("EMBRA");
                          rack.selectedSlot = 1;
                      },
                      vocal, 0, whole, everyThirdBlock);
    return ok;
}

const Registration registration ("embra", renderEmbra);
} // namespace

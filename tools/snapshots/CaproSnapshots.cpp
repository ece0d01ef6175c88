// The limiter's editor while it limits a loud vocal, alone and in the rack window, both themes:
// capro_<theme>.png, capro_rack_<theme>.png.

#include "modules/capro/CaproEditor.h"
#include "tests/modules/capro/CaproTestHelpers.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

// A sung phrase driven into the limiter, right channel a little lower.
std::vector<float> loudVocal()
{
    return capro_test::sungPhrase (rate, 8.0, 0.9f);
}

// Does nothing when p is not the limiter, because the cast then gives null. The id must be one of
// the limiter's own, since the lookup result is dereferenced at once.
void setParam (juce::AudioProcessor& p, const char* id, float plain)
{
    if (auto* module = dynamic_cast<mod_capro::CaproProcessor*> (&p))
        vyr::setParameterPlainValue (*module->parameters.getParameter (id), plain);
}

// Makes two pictures for each theme. Results gather in ok with &=, so one failed picture makes the
// whole run return false but does not stop the rest.
bool renderCapro (const juce::File& folder)
{
    prepareMakerFolder();
    const auto vocal = loudVocal();
    bool ok = true;

    for (const bool light : { false, true })
    {
        // Set before the processor and its editor are built, so both are created under the theme
        // they are drawn in.
        useTheme (light);

        // Alone: "Trap Master Loud" on a loud vocal, about 7 s of history.
        {
            mod_capro::CaproProcessor processor;
            processor.setCurrentProgram (5);
            processor.prepareToPlay (rate, block);
            ok &= snapEditor<mod_capro::CaproEditor> (processor, folder.getChildFile (juce::String ("capro_") + themeName (light) + ".png"),
                                                      [&] (mod_capro::CaproEditor& capro)
                                                      {
                                                          // The first callback feeds audio through the
                                                          // processor and the second ticks the editor by hand,
                                                          // so the display follows what has been played.
                                                          playPieces (vocal, 220, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                                                                      [&] { capro.runTimerOnce(); }, 0.9f);
                                                      });
        }

        // In the rack: a chain with the limiter selected, in MIX at -8 dB.
        {
            // Removed before the rack exists, so a window file left by an earlier run or by the
            // other theme's pass is not there to be read.
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (rate, block);
            rack.getChain().addSlot ("LISSO");
            rack.getChain().addSlot ("CAPRO");
            rack.getChain().selectSlot (1);
            // Index 1 is CAPRO because LISSO was added first. With fewer than two slots the
            // parameters are left alone and the picture is still taken.
            if (auto slots = rack.getChain().getSlots(); slots.size() > 1)
            {
                setParam (*slots[1]->processor, "mode", 1.0f);
                setParam (*slots[1]->processor, "threshold", -8.0f);
            }
            ok &= snapEditor (rack, folder.getChildFile (juce::String ("capro_rack_") + themeName (light) + ".png"),
                              [&] (vyr::ScaledEditor& rackEditor)
                              {
                                  playPieces (vocal, 150, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
                                              [&]
                                              {
                                                  rackEditor.runTimerOnce();
                                                  // The limiter's editor sits inside the rack's and
                                                  // needs its own tick. The slots are read again each
                                                  // time, and a missing slot or an editor that does
                                                  // not exist yet is passed over.
                                                  if (auto* module = rack.getChain().getSlots().size() > 1 ? rack.getChain().getSlots()[1]->processor->getActiveEditor() : nullptr)
                                                      if (auto* capro = dynamic_cast<vyr::ScaledEditor*> (module))
                                                          capro->runTimerOnce();
                                              },
                                              0.9f);
                              });
        }
    }

    // The theme outlives this function, so it is put back for whatever renders next.
    restoreDarkTheme();
    return ok;
}

const Registration registration ("capro", renderCapro);
} // namespace

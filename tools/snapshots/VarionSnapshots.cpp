// The shifter's editor on a sung vowel, alone and in the rack window, both themes:
// varion_<scene>_<theme>.png and rack_varion_<theme>.png.

#include "modules/varion/VarionEditor.h"
#include "modules/varion/VarionProcessor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;
using mod_varion::VarionProcessor;

// Three rising notes lasting 0.8 + 0.8 + 1.4 = 3 s. Both render functions call this, so the editor
// alone and the rack are shown on the same signal.
std::vector<float> vocal()
{
    const auto contour = vyr_test::pitchContour ({ { 57.0, 0.0, 0.8 }, { 60.0, 0.0, 0.8 }, { 64.0, 0.0, 1.4 } }, rate, 25.0);
    return vyr_test::glottalVowel (contour, rate, 0.45f);
}

bool renderAlone (const juce::File& folder)
{
    // An empty setup keeps the defaults. In "harmony" the program is chosen before `link` is set,
    // so that loading the program cannot overwrite it.
    const std::vector<Scene<VarionProcessor>> scenes {
        { "default", {} },
        { "kid", [] (VarionProcessor& p) { p.applyCharacter (1); } },
        { "demon", [] (VarionProcessor& p) { p.setCurrentProgram (3); } },
        { "octaver", [] (VarionProcessor& p) { p.setCurrentProgram (15); } },
        { "harmony", [] (VarionProcessor& p) { p.setCurrentProgram (12); vyr::setParameterPlainValue (*p.parameters.getParameter ("link"), 1.0f); } },
    };
    return renderScenes (folder, "varion", vyr::vyr_varion::kit(), scenes, vocal());
}

bool renderInRack (const juce::File& folder)
{
    return renderRack (folder, "rack_varion_", [] (RackProcessor& rack, bool)
                       {
                           rack.getChain().addSlot ("NIMBRA");
                           rack.getChain().addSlot ("VARION");
                           rack.getChain().setChainName ("Shift test");
                           rack.getChain().selectSlot (1);
                           // Index 1 is VARION because NIMBRA was added first; changing the order
                           // above means changing this index and the selected slot. If the cast
                           // fails, the character is simply not applied.
                           if (auto* varion = dynamic_cast<VarionProcessor*> (rack.getChain().getSlots()[1]->processor.get()))
                               varion->applyCharacter (6);
                       },
                       vocal());
}

// Registered under two names, with the rack pictures apart from the standalone ones.
const Registration alone ("varion", renderAlone);
const Registration inRack ("varion_rack", renderInRack);
} // namespace

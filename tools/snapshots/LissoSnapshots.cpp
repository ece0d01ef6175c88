// The de-esser's editor on a sung line with sibilants, alone and in the rack window, both themes:
// lisso_<scene>_<theme>.png and rack_lisso_<theme>.png.

#include "modules/lisso/LissoEditor.h"
#include "modules/lisso/LissoProcessor.h"
#include "tests/modules/lisso/LissoTestHelpers.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;
using mod_lisso::LissoProcessor;

bool renderAlone (const juce::File& folder)
{
    const std::vector<Scene<LissoProcessor>> scenes {
        { "default", {} },
        { "wide", [] (LissoProcessor& p) { p.setCurrentProgram (8); setPlain (p, "width", 1.6f); } },
        { "listen", [] (LissoProcessor& p) { p.setCurrentProgram (1); setPlain (p, "listen", 1.0f); } },
    };
    auto ok = renderScenes (folder, "lisso", vyr::vyr_lisso::kit(), scenes, lisso_test::sibilantVoice (rate, 5).samples);
    // Idle (no audio yet) at the smallest window width.
    ok &= renderIdleAtWidth<LissoProcessor> (folder.getChildFile ("lisso_idle_dark_660.png"), vyr::vyr_lisso::kit(), 660);
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    return renderRack (folder, "rack_lisso_", [] (RackProcessor& rack, bool)
                       {
                           rack.getChain().addSlot ("CARVO");
                           rack.getChain().addSlot ("LISSO");
                           rack.getChain().setChainName ("Esses test");
                           rack.getChain().selectSlot (1);
                       },
                       lisso_test::sibilantVoice (rate, 5).samples);
}

const Registration alone ("lisso", renderAlone);
const Registration inRack ("lisso_rack", renderInRack);
} // namespace

// VYR-BRAXE's editor on a phrased vocal, alone and in the rack window, both themes.

#include "modules/braxe/BraxeEditor.h"
#include "modules/braxe/BraxeProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_braxe::BraxeProcessor;

bool renderBraxe (const juce::File& folder)
{
    const std::vector<Scene<BraxeProcessor>> scenes {
        { "default", {} },
        { "parallel", [] (BraxeProcessor& p) { setPlain (p, "a_type", 3); setPlain (p, "b_on", 1); setPlain (p, "b_type", 5);
                                               setPlain (p, "routing", 1); setPlain (p, "a_drive", 70); } },
        { "crush", [] (BraxeProcessor& p) { setPlain (p, "a_type", 6); setPlain (p, "a_drive", 100); setPlain (p, "b_on", 1);
                                            setPlain (p, "b_type", 7); } },
        { "bypass", [] (BraxeProcessor& p) { setPlain (p, "a_on", 0); setPlain (p, "b_on", 0); } },
    };
    return renderAlone (folder, "braxe", vyr::vyr_braxe::kit(), scenes);
}

const vyr::snapshots::Registration alone ("braxe", renderBraxe);
const vyr::snapshots::Registration inRack ("braxe_rack", [] (const juce::File& folder) { return renderInRack (folder, "braxe", "BRAXE"); });
} // namespace

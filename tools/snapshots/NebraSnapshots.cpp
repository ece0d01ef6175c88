// VYR-NEBRA's editor on a phrased vocal with ducking, alone and in the rack window, both themes.

#include "modules/nebra/NebraEditor.h"
#include "modules/nebra/NebraProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_nebra::NebraProcessor;

bool renderNebra (const juce::File& folder)
{
    const std::vector<Scene<NebraProcessor>> scenes {
        { "default", {} },
        { "synced", [] (NebraProcessor& p) { setPlain (p, "sync", 1); setPlain (p, "prediv", 3); setPlain (p, "freeze", 1);
                                             setPlain (p, "dry", 0); setPlain (p, "algo", 4); } },
        { "duckoff", [] (NebraProcessor& p) { p.setCurrentProgram (2); setPlain (p, "duck", 0); } },
    };
    return renderAlone (folder, "nebra", vyr::vyr_nebra::kit(), scenes);
}

const vyr::snapshots::Registration alone ("nebra", renderNebra);
const vyr::snapshots::Registration inRack ("nebra_rack", [] (const juce::File& folder) { return renderInRack (folder, "nebra", "NEBRA"); });
} // namespace

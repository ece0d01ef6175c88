// VYR-NEBRA's editor on a phrased vocal with ducking, alone and in the rack window, both themes.

#include "modules/nebra/NebraEditor.h"
#include "modules/nebra/NebraProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_nebra::NebraProcessor;

const EffectRegistration<NebraProcessor> registration (
    "nebra", "NEBRA", vyr::vyr_nebra::kit,
    {
        { "default", {} },
        { "synced", [] (NebraProcessor& p) { setPlain (p, "sync", 1); setPlain (p, "prediv", 3); setPlain (p, "freeze", 1);
                                             setPlain (p, "dry", 0); setPlain (p, "algo", 4); } },
        { "duckoff", [] (NebraProcessor& p) { p.setCurrentProgram (2); setPlain (p, "duck", 0); } },
    });
} // namespace

// VYR-REPLO's editor on a phrased vocal with ducking, alone and in the rack window, both themes.

#include "modules/replo/ReploEditor.h"
#include "modules/replo/ReploProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_replo::ReploProcessor;

const EffectRegistration<ReploProcessor> registration (
    "replo", "REPLO", vyr::vyr_replo::kit,
    {
        { "default", {} },
        { "free", [] (ReploProcessor& p) { setPlain (p, "sync", 0); setPlain (p, "link", 0); setPlain (p, "msl", 300);
                                           setPlain (p, "msr", 450); setPlain (p, "mode", 1); setPlain (p, "reverse", 1); } },
        { "mono", [] (ReploProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "freeze", 1); setPlain (p, "duck", 0);
                                           setPlain (p, "dry", 0); } },
    });
} // namespace

// VYR-BRAXE's editor on a phrased vocal, alone and in the rack window, both themes.

#include "modules/braxe/BraxeEditor.h"
#include "modules/braxe/BraxeProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_braxe::BraxeProcessor;

// Built during static initialisation, since it stands at namespace scope. Each scene pairs a name
// with a callback that sets plain parameter values on the processor; "default" has an empty one
// and so sets nothing.
const EffectRegistration<BraxeProcessor> registration (
    "braxe", "BRAXE", vyr::vyr_braxe::kit,
    {
        { "default", {} },
        { "parallel", [] (BraxeProcessor& p) { setPlain (p, "a_type", 3); setPlain (p, "b_on", 1); setPlain (p, "b_type", 5);
                                               setPlain (p, "routing", 1); setPlain (p, "a_drive", 70); } },
        { "crush", [] (BraxeProcessor& p) { setPlain (p, "a_type", 6); setPlain (p, "a_drive", 100); setPlain (p, "b_on", 1);
                                            // Unlike "parallel", this scene sets no routing, so
                                            // that parameter keeps the value it already had.
                                            setPlain (p, "b_type", 7); } },
        { "bypass", [] (BraxeProcessor& p) { setPlain (p, "a_on", 0); setPlain (p, "b_on", 0); } },
    });
} // namespace

// VYR-TWINA's editor on a phrased vocal, alone and in the rack window, both themes.

#include "modules/twina/TwinaEditor.h"
#include "modules/twina/TwinaProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_twina::TwinaProcessor;

// An empty setup leaves the processor's defaults. `voices` takes an index, not a count: 1 goes
// with the scene named for four, 2 with those named for six. A new scene needs its own name, to be
// told apart from the others.
const EffectRegistration<TwinaProcessor> registration (
    "twina", "TWINA", vyr::vyr_twina::kit,
    {
        { "default", {} },
        { "six", [] (TwinaProcessor& p) { setPlain (p, "voices", 2); setPlain (p, "octave", 1); setPlain (p, "mute2", 1);
                                          setPlain (p, "mute5", 1); } },
        { "mono", [] (TwinaProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "voices", 0); setPlain (p, "dry", 0); } },
        { "mono4", [] (TwinaProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "voices", 1); setPlain (p, "dry", 0);
                                            setPlain (p, "mute3", 1); } },
        { "mono6", [] (TwinaProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "voices", 2); setPlain (p, "octave", 1); } },
    });
} // namespace

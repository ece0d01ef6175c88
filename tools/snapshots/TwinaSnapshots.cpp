// VYR-TWINA's editor on a phrased vocal, alone and in the rack window, both themes.

#include "modules/twina/TwinaEditor.h"
#include "modules/twina/TwinaProcessor.h"
#include "tools/snapshots/EffectSnapshotSupport.h"

namespace
{
using namespace vyr::snapshots::effects;
using mod_twina::TwinaProcessor;

bool renderTwina (const juce::File& folder)
{
    const std::vector<Scene<TwinaProcessor>> scenes {
        { "default", {} },
        { "six", [] (TwinaProcessor& p) { setPlain (p, "voices", 2); setPlain (p, "octave", 1); setPlain (p, "mute2", 1);
                                          setPlain (p, "mute5", 1); } },
        { "mono", [] (TwinaProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "voices", 0); setPlain (p, "dry", 0); } },
        { "mono4", [] (TwinaProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "voices", 1); setPlain (p, "dry", 0);
                                            setPlain (p, "mute3", 1); } },
        { "mono6", [] (TwinaProcessor& p) { setPlain (p, "mode", 0); setPlain (p, "voices", 2); setPlain (p, "octave", 1); } },
    };
    return renderAlone (folder, "twina", vyr::vyr_twina::kit(), scenes);
}

const vyr::snapshots::Registration alone ("twina", renderTwina);
const vyr::snapshots::Registration inRack ("twina_rack", [] (const juce::File& folder) { return renderInRack (folder, "twina", "TWINA"); });
} // namespace

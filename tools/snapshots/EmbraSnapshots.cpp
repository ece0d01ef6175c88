// VYR-EMBRA's editor after a few seconds of a vocal with level jumps, compressing it, alone and embedded in the
// rack window, both themes: embra_<theme>.png, embra_rack_<theme>.png.

#include "modules/embra/EmbraProcessor.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
const vyr::snapshots::Registration registration ("embra", [] (const juce::File& folder)
                                                 { return vyr::snapshots::renderOnLevelJumps<mod_embra::EmbraProcessor> (folder, "embra", "EMBRA"); });
} // namespace

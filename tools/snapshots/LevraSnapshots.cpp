// VYR-LEVRA's editor after a few seconds of a vocal with level jumps, alone and embedded in the
// rack window, both themes: levra_<theme>.png, levra_rack_<theme>.png.

#include "modules/levra/LevraProcessor.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
const vyr::snapshots::Registration registration ("levra", [] (const juce::File& folder)
                                                 { return vyr::snapshots::renderOnLevelJumps<mod_levra::LevraProcessor> (folder, "levra", "LEVRA"); });
} // namespace

// The kit demo: header and every widget, both themes, at the design size and two scaled sizes.

#include "tools/snapshots/KitDemo.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
const vyr::snapshots::Registration kitDemo ("kit", [] (const juce::File& folder)
{
    vyr::demo::DemoProcessor processor;
    vyr::demo::DemoEditor editor (processor);
    bool ok = true;

    for (const bool light : { false, true })
    {
        const juce::String theme = light ? "light" : "dark";

        for (const int width : { 1100, 1320, 660 })
            ok = vyr::snapshots::writePng (vyr::demo::renderDemo (editor, width, light),
                                           folder.getChildFile ("kit_demo_" + theme + "_" + juce::String (width) + ".png"))
                 && ok;
    }

    return ok;
});
} // namespace

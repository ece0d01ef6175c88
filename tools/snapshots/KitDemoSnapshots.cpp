// The kit demo: header and every widget, both themes, at the design size and two scaled sizes.

#include "tools/snapshots/KitDemo.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
const vyr::snapshots::Registration kitDemo ("kit", [] (const juce::File& folder)
{
    bool ok = true;
    {
        vyr::demo::DemoProcessor processor;
        vyr::demo::DemoEditor editor (processor);

        for (const bool light : { false, true })
        {
            const juce::String theme = light ? "light" : "dark";

            for (const int width : { 1100, 1320, 660 })
                ok = vyr::snapshots::writePng (vyr::demo::renderDemo (editor, width, light),
                                               folder.getChildFile ("kit_demo_" + theme + "_" + juce::String (width) + ".png"))
                     && ok;
        }
    }

    // The demo runs in the rack's kit, which remembers its last width: later renders start fresh.
    vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
    return ok;
});

// A module's header on its own: its own product colours, the "PRESET" box with a name too long
// for it, both themes.
const vyr::snapshots::Registration moduleHeader ("kit_header", [] (const juce::File& folder)
{
    static vyr::KitInstance twinaLike { "VYR-TWINA", false, { 0xffb06bff, 0xff3fc8ff } };
    vyr::LookAndFeel look (twinaLike);
    vyr::Header header ("VYR-TWINA", "VOCAL DOUBLER");
    header.setLookAndFeel (&look);
    header.setBounds (0, 0, 1100, 92);
    header.presetBox.setName ("Wide Stack With Octave Below");
    bool ok = true;

    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        vyr::applyKitColours (look);
        juce::Image image (juce::Image::ARGB, 1100, 92, true);
        {
            juce::Graphics g (image);
            g.fillAll (vyr::paletteColour (10));
            header.paintEntireComponent (g, true);
        }
        ok = vyr::snapshots::writePng (image, folder.getChildFile (juce::String ("kit_header_module_") + (light ? "light" : "dark") + ".png")) && ok;
    }

    header.setLookAndFeel (nullptr);
    return ok;
});
} // namespace

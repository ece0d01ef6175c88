// Renders the kit demo (and, as they land, the product's editors) to PNG files, headless:
//   vyr_snapshots [output folder]    (default: <build>/snapshots)

#include "tools/snapshots/KitDemo.h"

#include <cstdlib>
#include <iostream>

#ifndef VYR_SNAPSHOT_DIR
 #define VYR_SNAPSHOT_DIR "snapshots"
#endif

namespace
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = out.openedOk() && png.writeImageToStream (image, out);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
    return ok;
}

bool renderKitDemo (const juce::File& folder)
{
    vyr::demo::DemoProcessor processor;
    vyr::demo::DemoEditor editor (processor);
    bool ok = true;

    for (const bool light : { false, true })
    {
        const juce::String theme = light ? "light" : "dark";
        ok &= writePng (vyr::demo::renderDemo (editor, 1100, light), folder.getChildFile ("kit_demo_" + theme + "_1100.png"));
        ok &= writePng (vyr::demo::renderDemo (editor, 1320, light), folder.getChildFile ("kit_demo_" + theme + "_1320.png"));
        ok &= writePng (vyr::demo::renderDemo (editor, 660, light), folder.getChildFile ("kit_demo_" + theme + "_660.png"));
    }

    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : VYR_SNAPSHOT_DIR));
    folder.createDirectory();

    // A private HOME: the renders neither read nor write the user's theme and window files.
    const auto home = folder.getChildFile ("home");
    home.deleteRecursively();
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_CONFIG_HOME");

    bool ok = true;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ok = renderKitDemo (folder);
        juce::DeletedAtShutdown::deleteAll();
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}

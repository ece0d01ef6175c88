// Renders the kit demo and every registered editor to PNG files, headless:
//   vyr_snapshots [output folder] [name ...]    (default folder: <build>/snapshots; default: all)

#include "tools/snapshots/SnapshotRegistry.h"

#include <cstdlib>
#include <iostream>

#ifndef VYR_SNAPSHOT_DIR
 #define VYR_SNAPSHOT_DIR "snapshots"
#endif

namespace vyr::snapshots
{
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    const bool ok = image.isValid() && out.openedOk() && png.writeImageToStream (image, out);
    std::cout << (ok ? "wrote " : "FAILED ") << file.getFullPathName() << "\n";
    return ok;
}
} // namespace vyr::snapshots

int main (int argc, char** argv)
{
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argc > 1 ? argv[1] : VYR_SNAPSHOT_DIR));
    folder.createDirectory();

    juce::StringArray wanted;
    for (int i = 2; i < argc; ++i)
        wanted.add (argv[i]);

    // A private HOME: the renders neither read nor write the user's theme and window files.
    const auto home = folder.getChildFile ("home");
    home.deleteRecursively();
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_CONFIG_HOME");
    // The rack window starts an update check: keep it on this machine (a closed local port).
    home.getChildFile ("Documents/QUINTAR/server_url.txt").create();
    home.getChildFile ("Documents/QUINTAR/server_url.txt").replaceWithText ("http://127.0.0.1:9");

    bool ok = true;
    {
        const juce::ScopedJuceInitialiser_GUI juce;

        for (auto& [name, render] : vyr::snapshots::registry())
            if (wanted.isEmpty() || wanted.contains (name))
                ok = render (folder) && ok;

        juce::DeletedAtShutdown::deleteAll();
    }

    home.deleteRecursively();
    return ok ? 0 : 1;
}

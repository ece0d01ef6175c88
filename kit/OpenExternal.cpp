#include "kit/OpenExternal.h"

namespace vyr
{
std::function<bool (const juce::String&)>& externalOpener()
{
    static std::function<bool (const juce::String&)> opener;
    return opener;
}

bool openExternal (const juce::String& urlOrPath)
{
    if (auto& opener = externalOpener())
        return opener (urlOrPath);

    if (urlOrPath.contains ("://"))
        return juce::URL (urlOrPath).launchInDefaultBrowser();

    // Folders and files go to the desktop's opener (xdg-open on Linux).
    return juce::File (urlOrPath).startAsProcess();
}
} // namespace vyr

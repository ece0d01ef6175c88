/*
 * Builds each folder path from the one above it; only getDataFolder() creates anything on disk.
 */
#include "kit/DataFolder.h"

namespace vyr
{
juce::File getDocumentsFolder()
{
    auto docs = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // A bare root also counts as having no Documents folder.
    if (docs.getFullPathName().isEmpty() || docs == juce::File ("/"))
        docs = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return docs;
}

juce::File getMakerFolder()
{
    return getDocumentsFolder().getChildFile ("QUINTAR");
}

juce::File getDataFolder()
{
    auto folder = getMakerFolder().getChildFile ("VYR");
    folder.createDirectory();
    return folder;
}
} // namespace vyr

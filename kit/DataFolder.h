#pragma once

#include <juce_core/juce_core.h>

namespace vyr
{
/** The user's Documents folder (the home folder when the platform gives none). Not created. */
juce::File getDocumentsFolder();

/** Documents/QUINTAR: the maker's folder, home of "server_url.txt". Not created. */
juce::File getMakerFolder();

/** Documents/QUINTAR/VYR: shared small files (theme, window sizes, key record, update cache).
    Created, with any missing parent, on every call. Any thread. */
juce::File getDataFolder();
} // namespace vyr

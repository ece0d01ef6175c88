#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace vyr
{
/** Opens a web address ("scheme://...") in the default browser or a folder / file with the
    desktop's opener. Every "Visit ..." and "Open ... folder" action goes through here.
    Returns false when nothing could be launched. */
bool openExternal (const juce::String& urlOrPath);

/** The opener openExternal calls; replace it (tests) to see the calls without a desktop.
    Reset it to an empty function to get the desktop opener back. */
std::function<bool (const juce::String&)>& externalOpener();
} // namespace vyr

/*
 * Chooses the update server address: a text file in the maker folder wins when its trimmed content
 * starts with "http", otherwise the built-in default applies.
 */
#include "kit/UpdateSettings.h"

#include "kit/DataFolder.h"

namespace vyr
{
juce::String getServerBase()
{
    const auto overrideFile = getMakerFolder().getChildFile ("server_url.txt");

    if (overrideFile.existsAsFile())
    {
        auto text = overrideFile.loadFileAsString().trim();

        if (text.startsWithIgnoreCase ("http"))
        {
            while (text.endsWithChar ('/'))
                text = text.dropLastCharacters (1);

            return text;
        }
    }

    return defaultServerBase;
}
} // namespace vyr

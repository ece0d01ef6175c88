/*
 * Checks that server_url.txt in the maker folder can replace the default server base, and that
 * unusable text or a missing file falls back to it.
 */
#include "kit/DataFolder.h"
#include "kit/UpdateSettings.h"

#include <gtest/gtest.h>

TEST (UpdateSupport, ServerBaseOverride)
{
    const auto file = vyr::getMakerFolder().getChildFile ("server_url.txt");
    vyr::getMakerFolder().createDirectory();

    struct Case { const char* text; juce::String expected; };
    // Blanks and all trailing slashes are dropped. The scheme is matched ignoring case, but the
    // text keeps its own capitals.
    const Case cases[] = {
        { " \thttps://example.test/api// \r\n", "https://example.test/api" },
        { "HTTP://LOCAL", "HTTP://LOCAL" },
        { "", vyr::defaultServerBase },
        { "ftp://example.test", vyr::defaultServerBase },
        { "   ", vyr::defaultServerBase },
    };

    for (const auto& c : cases)
    {
        file.replaceWithText (c.text);
        EXPECT_EQ (vyr::getServerBase(), c.expected) << c.text;
    }

    file.deleteFile();
    EXPECT_EQ (vyr::getServerBase(), vyr::defaultServerBase);
    EXPECT_TRUE (juce::String (vyr::defaultServerBase).startsWith ("https://"));
}

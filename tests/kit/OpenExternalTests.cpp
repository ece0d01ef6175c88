/*
 * Replaces the shared opener with a recording and then a refusing lambda, showing that
 * openExternal passes its target on unchanged and returns the opener's answer.
 */
#include "kit/OpenExternal.h"

#include <gtest/gtest.h>

TEST (OpenExternal, GoesThroughTheReplaceableOpener)
{
    std::vector<juce::String> seen;
    vyr::externalOpener() = [&] (const juce::String& target) { seen.push_back (target); return true; };

    EXPECT_TRUE (vyr::openExternal ("https://example.com/vyr"));
    EXPECT_TRUE (vyr::openExternal ("/tmp/some folder/Presets"));
    EXPECT_EQ (seen, (std::vector<juce::String> { "https://example.com/vyr", "/tmp/some folder/Presets" }));

    vyr::externalOpener() = [] (const juce::String&) { return false; };
    EXPECT_FALSE (vyr::openExternal ("https://example.com"));

    // Leaves the opener empty, so no later test calls a lambda from this one.
    vyr::externalOpener() = nullptr;
    EXPECT_FALSE (static_cast<bool> (vyr::externalOpener()));
}

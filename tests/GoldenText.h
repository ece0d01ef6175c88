#pragma once

// Text recorded from the code before a change that must keep its output: one line a case, kept in
// golden/ beside the test's source. VYR_RECORD_GOLDEN=1 writes the recording anew (the test skips).

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vyr_test
{
/** golden/<name> beside the source file (pass __FILE__). */
inline juce::File goldenFileBeside (const char* sourceFile, const juce::String& name)
{
    // __FILE__ is relative to the build folder (which holds the test binary) when ccache rewrites
    // paths, absolute otherwise: getChildFile takes either.
    const auto source = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (sourceFile);
    return source.getSiblingFile ("golden").getChildFile (name);
}

/** Every line equals the recording's line at its place, and there are as many. */
inline void expectRecordedLines (const juce::StringArray& now, const juce::File& file)
{
    if (const char* record = std::getenv ("VYR_RECORD_GOLDEN"); record != nullptr && std::string (record) == "1")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (now.joinIntoString ("\n") + "\n", false, false, "\n");
        GTEST_SKIP() << "recorded " << file.getFullPathName();
    }

    juce::StringArray recorded;
    recorded.addLines (file.loadFileAsString());
    recorded.removeEmptyStrings();
    ASSERT_FALSE (recorded.isEmpty()) << file.getFullPathName();
    EXPECT_EQ (now.size(), recorded.size());
    for (int i = 0; i < juce::jmax (now.size(), recorded.size()); ++i)
        EXPECT_EQ (now[i], recorded[i]) << "line " << i + 1;
}
} // namespace vyr_test

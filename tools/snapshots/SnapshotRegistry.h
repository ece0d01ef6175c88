#pragma once

// Renders known to vyr_snapshots. Each tools/snapshots/*.cpp file registers its own at start-up:
//   static const vyr::snapshots::Registration reg ("rack", [] (const juce::File& folder) { ... });
// A render writes its PNG files into folder (see writePng) and returns false on failure.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

namespace vyr::snapshots
{
using Render = std::function<bool (const juce::File& folder)>;

inline std::vector<std::pair<juce::String, Render>>& registry()
{
    static std::vector<std::pair<juce::String, Render>> renders;
    return renders;
}

struct Registration
{
    Registration (const juce::String& name, Render render) { registry().emplace_back (name, std::move (render)); }
};

/** Writes an image as PNG, replacing the file, and reports it on stdout. */
bool writePng (const juce::Image& image, const juce::File& file);
} // namespace vyr::snapshots

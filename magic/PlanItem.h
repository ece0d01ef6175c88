#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace magic
{
/** One module of a MAGIC chain plan: a catalog type key and the plain parameter values to set,
    applied in list order. */
struct PlanItem
{
    juce::String type;
    std::vector<std::pair<juce::String, float>> params;
};
} // namespace magic

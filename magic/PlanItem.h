#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace magic
{
/** One parameter of a planned module: its ID and a plain value in the parameter's own range
    (choices and switches as their index). */
struct PlanParam
{
    juce::String id;
    float value = 0.0f;
};

/** One module of a MAGIC chain plan: a catalog type key and the plain parameter values to set,
    applied in list order, with the two lines its result card shows. */
struct PlanItem
{
    juce::String type;
    std::vector<PlanParam> params;
    juce::String detail;
    juce::String reason;
};
} // namespace magic

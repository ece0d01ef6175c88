#include "kit/ParameterState.h"

#include <cmath>

namespace vyr
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");
} // namespace

bool hasFiniteParameterValues (const juce::ValueTree& state)
{
    for (const auto& child : state)
        if (child.hasType (paramType) && child.hasProperty (valueProperty)
            && ! std::isfinite ((double) child.getProperty (valueProperty)))
            return false;

    return true;
}

void dropEmptyParameterValues (juce::ValueTree& state)
{
    for (auto child : state)
        if (child.hasType (paramType) && child.hasProperty (valueProperty)
            && child.getProperty (valueProperty).toString().trim().isEmpty())
            child.removeProperty (valueProperty, nullptr);
}

void completeParameterValues (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : parameters.state)
    {
        if (! child.hasType (paramType) || child.hasProperty (valueProperty))
            continue;

        if (auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
    }
}

bool isAutomationOutput (const juce::AudioProcessor& module, int parameterIndex)
{
    const auto& all = module.getParameters();
    return juce::isPositiveAndBelow (parameterIndex, all.size())
           && dynamic_cast<const AutomationOutputParameter*> (all[parameterIndex]) != nullptr;
}
} // namespace vyr

#include "kit/ParameterState.h"

#include "kit/StateText.h"

#include <cmath>
#include <optional>

namespace vyr
{
namespace
{
const juce::Identifier paramType ("PARAM");
const juce::Identifier idProperty ("id");
const juce::Identifier valueProperty ("value");

// The number a stored value holds, when it holds one that is finite: the whole text must be the
// number, so "0.5dB" or "abc" count as unreadable rather than as 0.
std::optional<double> finiteNumberOf (const juce::var& value)
{
    double number = 0.0;

    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.isEmpty())
            return {};

        auto p = text.getCharPointer();
        const auto start = p;
        number = juce::CharacterFunctions::readDoubleValue (p);
        if (p == start || ! p.findEndOfWhitespace().isEmpty())
            return {};
    }
    else if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
    {
        number = (double) value;
    }
    else
    {
        return {};
    }

    if (! std::isfinite (number))
        return {};

    return number;
}

double currentPlainValue (const juce::RangedAudioParameter& parameter)
{
    return (double) parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace

juce::ValueTree readModuleState (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters)
{
    if (data == nullptr || sizeInBytes <= 0)
        return {};

    const auto xml = statetext::xmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return {};

    auto state = juce::ValueTree::fromXml (*xml);
    if (state.isValid())
        mendParameterValues (state, parameters);

    return state;
}

void mendParameterValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : state)
    {
        if (! child.hasType (paramType) || finiteNumberOf (child.getProperty (valueProperty)).has_value())
            continue;

        if (auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, currentPlainValue (*parameter), nullptr);
        else if (child.hasProperty (valueProperty))
            child.removeProperty (valueProperty, nullptr);
    }
}

void applyParameterState (juce::AudioProcessorValueTreeState& parameters, juce::ValueTree state)
{
    mendParameterValues (state, parameters);

    // Clamped here rather than left to the parameter: a value beyond a float's range has no float,
    // and a parameter already at the end of its range would never write the clamped value back.
    for (auto child : state)
    {
        if (! child.hasType (paramType))
            continue;

        const auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString());
        const auto number = finiteNumberOf (child.getProperty (valueProperty));
        if (parameter == nullptr || ! number.has_value())
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto low = (double) range.start, high = (double) range.end;
        if (*number < low || *number > high)
            child.setProperty (valueProperty, juce::jlimit (low, high, *number), nullptr);
    }

    parameters.replaceState (state);

    // A PARAM child the framework made for a parameter the block lacked carries no value yet.
    for (auto child : parameters.state)
    {
        if (! child.hasType (paramType) || child.hasProperty (valueProperty))
            continue;

        if (auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, currentPlainValue (*parameter), nullptr);
    }
}

double parameterValueIn (const juce::ValueTree& state, const juce::String& id, double fallback)
{
    for (const auto& child : state)
        if (child.hasType (paramType) && child.getProperty (idProperty).toString() == id)
            return finiteNumberOf (child.getProperty (valueProperty)).value_or (fallback);

    return fallback;
}

bool isAutomationOutput (const juce::AudioProcessor& module, int parameterIndex)
{
    const auto& all = module.getParameters();
    return juce::isPositiveAndBelow (parameterIndex, all.size())
           && dynamic_cast<const AutomationOutputParameter*> (all[parameterIndex]) != nullptr;
}
} // namespace vyr

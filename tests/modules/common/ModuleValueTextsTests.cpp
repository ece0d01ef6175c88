// Every value text a user sees for a module's continuous parameters: the host's (the parameter's own
// text) and each editor knob's, at half-way values and the range ends, against a recording. The
// value-text code of the modules is shared; this holds what each module shows while it moves.

#include "kit/ModuleEditor.h"
#include "kit/Knob.h"
#include "rack/ModuleCatalog.h"
#include "tests/GoldenText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace
{
// Ties between two whole numbers and between two tenths, from both sides of zero.
const float probes[] = { -12.5f, -2.5f, -1.5f, -0.5f, -0.25f, -0.15f, -0.05f, 0.05f, 0.15f, 0.25f, 0.35f,
                         0.5f,   1.5f,  2.5f,  9.95f, 10.5f,  12.5f,  13.5f,  99.5f, 250.5f, 1000.5f };

void collectKnobs (juce::Component& parent, std::vector<vyr::Knob*>& knobs)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<vyr::Knob*> (child))
            knobs.push_back (knob);
        collectKnobs (*child, knobs);
    }
}

// "TYPE id plain: host text | knob text", one line a probe the parameter's range holds.
juce::StringArray textsOf (const ModuleDescriptor& module)
{
    juce::StringArray lines;
    std::unique_ptr<juce::AudioProcessor> processor (module.createProcessor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    std::vector<vyr::Knob*> knobs;
    if (editor != nullptr)
        collectKnobs (*editor, knobs);

    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::AudioParameterFloat*> (p);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        std::vector<float> values { range.start, range.end };
        for (const auto v : probes)
            if (v > range.start && v < range.end)
                values.push_back (v);

        std::set<juce::String> seen;
        for (const auto v : values)
        {
            juce::String line = juce::String (module.type) + " " + ranged->paramID + " " + juce::String (v) + ": "
                                + static_cast<juce::AudioProcessorParameter*> (ranged)->getText (range.convertTo0to1 (v), 64);
            for (auto* knob : knobs)
                if (knob->param == ranged && knob->valueToText)
                    line << " | " << knob->valueToText (v);
            if (seen.insert (line).second)
                lines.add (line);
        }
    }
    if (editor != nullptr)
        processor->editorBeingDeleted (editor.get());
    return lines;
}
} // namespace

TEST (ModuleValueTexts, EveryModuleShowsTheTextsItShowedBefore)
{
    juce::StringArray now;
    for (const auto& module : ModuleCatalog::getDescriptors())
        now.addArray (textsOf (module));

    vyr_test::expectRecordedLines (now, vyr_test::goldenFileBeside (__FILE__, "value_texts.txt"));
}

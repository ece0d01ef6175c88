// The reverb's and the delay's factory presets: each table entry as written, and every parameter's
// plain value after a host's program change applies it, against a recording.

#include "kit/ModuleProcessor.h"
#include "rack/ModuleCatalog.h"
#include "tests/GoldenText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Returns two groups of lines for one module type: first the preset table as written, then each
// program as applied, so the recording shows a changed table entry apart from a changed effect.
juce::StringArray programsOf (const char* type)
{
    juce::StringArray lines;
    const auto* module = ModuleCatalog::findByType (type);
    // An unknown type gives an empty list, which the count check in the test then catches.
    if (module == nullptr)
        return lines;
    std::unique_ptr<juce::AudioProcessor> processor (module->createProcessor());
    if (auto* shell = dynamic_cast<vyr::ModuleProcessor*> (processor.get()))
        for (const auto& preset : shell->presets.factory)
        {
            juce::String line = juce::String (type) + " table " + preset.name + ":";
            for (const auto& [id, value] : preset.values)
                line << " " << id << "=" << value;
            lines.add (line);
        }
    for (int i = 0; i < processor->getNumPrograms(); ++i)
    {
        // One processor runs through the programs in order, so a parameter that a program left
        // alone would show the value from the program before it.
        processor->setCurrentProgram (i);
        juce::String line = juce::String (type) + " " + juce::String (i) + " " + processor->getProgramName (i) + ":";
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                line << " " << ranged->paramID << "=" << vyr::getParameterPlainValue (*ranged);
        lines.add (line);
    }
    return lines;
}
} // namespace

TEST (FactoryPresetTables, ReverbAndDelayProgramsSetWhatTheyDidBefore)
{
    juce::StringArray now;
    for (const auto* type : { "NEBRA", "REPLO" })
        now.addArray (programsOf (type));
    // The 40 covers table lines and program lines of both modules together; a wrong count stops
    // the test before the recording is compared.
    ASSERT_EQ (now.size(), 40);

    vyr_test::expectRecordedLines (now, vyr_test::goldenFileBeside (__FILE__, "factory_presets.txt"));
}

#include "rack/ModuleCatalog.h"
#include "rack/ModuleStandIns.h"
#include "rack/RackProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace
{
using Set = juce::AudioChannelSet;

enum class Rule
{
    same,             // main in == main out, mono or stereo
    sameOrMonoUp,     // ... or mono in, stereo out
    sameWithSidechain // same, and a sidechain that is off, mono or stereo (without one: same)
};

bool monoOrStereo (const Set& s) { return s == Set::mono() || s == Set::stereo(); }

// An empty sidechain means the processor has no such bus; a disabled set means the bus exists but
// is switched off.
bool expected (Rule rule, const Set& in, const Set& out, const std::optional<Set>& sidechain)
{
    // Without this early exit the in == out test below would also accept LCR to LCR, or disabled
    // to disabled.
    if (! monoOrStereo (out))
        return false;
    // Mono to stereo passes only under sameOrMonoUp; stereo to mono fails under every rule.
    const bool main = in == out || (rule == Rule::sameOrMonoUp && in == Set::mono() && out == Set::stereo());
    // Under the other rules a sidechain has no say: stereo to stereo is expected to pass even with
    // 5.1 on the second input.
    if (rule != Rule::sameWithSidechain || ! sidechain.has_value())
        return main;
    return main && (sidechain->isDisabled() || monoOrStereo (*sidechain));
}

void expectAcceptedLayouts (const juce::AudioProcessor& processor, Rule rule, const juce::String& who)
{
    // Disabled, LCR and 5.1 are there to be refused on the main buses. Five sets make 25 main
    // pairs, or 125 layouts with a sidechain.
    const Set sets[] = { Set::disabled(), Set::mono(), Set::stereo(), Set::createLCR(), Set::create5point1() };
    for (const auto& in : sets)
        for (const auto& out : sets)
        {
            // A host reaches the rule only with the processor's own number of buses.
            std::vector<std::optional<Set>> sidechains;
            // The single empty entry makes the loop below run once, with no second input bus
            // added.
            if (processor.getBusCount (true) > 1)
                sidechains.assign (std::begin (sets), std::end (sets));
            else
                sidechains.push_back (std::nullopt);

            for (const auto& sidechain : sidechains)
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (in);
                if (sidechain.has_value())
                    layout.inputBuses.add (*sidechain);
                layout.outputBuses.add (out);

                EXPECT_EQ (processor.checkBusesLayoutSupported (layout), expected (rule, in, out, sidechain))
                    << who << ": " << in.getDescription() << " -> " << out.getDescription() << ", sidechain "
                    << (sidechain.has_value() ? sidechain->getDescription() : juce::String ("none"));
            }
        }
}
} // namespace

TEST (BusLayout, EveryProcessorAcceptsTheLayoutsOfItsRule)
{
    const std::map<juce::String, Rule> rules {
        { "MURLE", Rule::same },          { "INTONAPRO", Rule::same },      { "INTONACADRA", Rule::same },
        { "CARVO", Rule::sameWithSidechain }, { "EMBRA", Rule::same },      { "DENSO", Rule::sameWithSidechain },
        { "CAPRO", Rule::same },          { "BRAXE", Rule::sameOrMonoUp },  { "LISSO", Rule::same },
        { "LEVRA", Rule::sameWithSidechain }, { "NIMBRA", Rule::same },     { "TWINA", Rule::sameOrMonoUp },
        { "REPLO", Rule::sameOrMonoUp },  { "NEBRA", Rule::sameOrMonoUp },  { "VARION", Rule::same },
        { "TONIQ", Rule::same },
    };

    // The size check catches a table entry with no module behind it, and the count check in the
    // loop catches a module with no entry, before rules.at could throw.
    ASSERT_EQ (ModuleCatalog::getDescriptors().size(), rules.size());
    for (const auto& entry : ModuleCatalog::getDescriptors())
    {
        ASSERT_EQ (rules.count (entry.type), 1u) << entry.type;
        std::unique_ptr<juce::AudioProcessor> module (entry.createProcessor());
        expectAcceptedLayouts (*module, rules.at (entry.type), entry.type);
    }

    RackProcessor rack;
    expectAcceptedLayouts (rack, Rule::sameOrMonoUp, "rack");

    for (bool withSidechain : { false, true })
    {
        rack_standin::StandInProcessor standIn ("VYRLATER", withSidechain);
        expectAcceptedLayouts (standIn, Rule::same, withSidechain ? "stand-in with sidechain" : "stand-in");
    }
}

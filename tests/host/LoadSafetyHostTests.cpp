// What the shipped VST3 keeps of a project whose state is partly damaged or was written by a newer
// version: every value and every slot it can keep.

#include "ModuleHostChecks.h"

#include <map>

using namespace hosttest;

namespace
{
const char* const everyModuleType[] = { "MURLE", "INTONAPRO", "INTONACADRA", "CARVO", "EMBRA", "DENSO",
                                        "CAPRO", "BRAXE", "LISSO", "LEVRA", "NIMBRA", "TWINA",
                                        "REPLO", "NEBRA", "VARION", "TONIQ" };

juce::String blockText (const juce::XmlElement& module)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (module, block);
    return block.toBase64Encoding();
}

// Loads a one-slot chain into the hosted rack (a fresh module each time) and returns the module's
// block as the rack saves it next, in text form.
juce::String savedModuleText (juce::AudioPluginInstance& rack, const juce::String& type, const juce::String& stateText)
{
    const auto block = chainWith (type, stateText);
    rack.setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock back;
    rack.getStateInformation (back);
    return firstSlotState (back);
}

std::unique_ptr<juce::XmlElement> xmlOfText (const juce::String& stateText)
{
    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (stateText))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

using Values = std::map<juce::String, juce::String>;

Values valuesOf (const juce::XmlElement& module)
{
    Values values;
    for (const auto* param : module.getChildWithTagNameIterator ("PARAM"))
        values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
    return values;
}

juce::XmlElement withValues (const juce::XmlElement& module, const std::function<juce::String (const juce::String& id)>& valueOf)
{
    juce::XmlElement copy (module);
    for (auto* param : copy.getChildWithTagNameIterator ("PARAM"))
        param->setAttribute ("value", valueOf (param->getStringAttribute ("id")));
    return copy;
}

Values roundTrip (juce::AudioPluginInstance& rack, const juce::String& type, const juce::XmlElement& module)
{
    const auto saved = xmlOfText (savedModuleText (rack, type, blockText (module)));
    return saved != nullptr ? valuesOf (*saved) : Values {};
}
} // namespace

// For every module: a block whose values all differ from the defaults, with one non-finite, one empty
// and one absurd value, loads every other value exactly; the damaged two take the fresh module's
// value, the absurd one the end of its range; nothing non-finite is saved; the save reads back as is.
TEST (ShippedVst3LoadSafety, OneBadValueInAnyModuleCostsOnlyThatValue)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    for (const auto* type : everyModuleType)
    {
        const auto fresh = xmlOfText (savedModuleText (rack, type, {}));
        ASSERT_NE (fresh, nullptr) << type;
        const auto defaults = valuesOf (*fresh);
        ASSERT_FALSE (defaults.empty()) << type;

        // Each value at whichever end of its range is not its default (the module clamps the rest).
        const auto highs = roundTrip (rack, type, withValues (*fresh, [] (const juce::String&) { return "1e30"; }));
        const auto lows = roundTrip (rack, type, withValues (*fresh, [] (const juce::String&) { return "-1e30"; }));
        const auto moved = withValues (*fresh, [&] (const juce::String& id)
        {
            return highs.at (id) != defaults.at (id) ? highs.at (id) : lows.at (id);
        });
        const auto expected = valuesOf (moved);
        ASSERT_EQ (roundTrip (rack, type, moved), expected) << type;

        juce::StringArray changed;
        for (const auto& [id, value] : expected)
            if (value != defaults.at (id))
                changed.add (id);
        ASSERT_FALSE (changed.isEmpty()) << type;

        // The three damages in one block; one block each for a module with fewer values than that.
        std::vector<std::map<juce::String, juce::String>> damages;
        if (changed.size() >= 3)
            damages.push_back ({ { changed[0], "nan" }, { changed[changed.size() / 2], "" }, { changed[changed.size() - 1], "1e30" } });
        else
            for (const auto* bad : { "nan", "", "1e30" })
                damages.push_back ({ { changed[0], bad } });

        for (const auto& damage : damages)
        {
            const auto damaged = withValues (moved, [&] (const juce::String& id)
            {
                return damage.count (id) > 0 ? damage.at (id) : expected.at (id);
            });

            const auto savedText = savedModuleText (rack, type, blockText (damaged));
            const auto saved = xmlOfText (savedText);
            ASSERT_NE (saved, nullptr) << type;
            const auto values = valuesOf (*saved);

            for (const auto& [id, value] : expected)
            {
                ASSERT_EQ (values.count (id), 1u) << type << ": " << id;
                const auto& got = values.at (id);
                if (damage.count (id) == 0)
                    EXPECT_EQ (got, value) << type << ": " << id;
                else if (damage.at (id) == "1e30")
                    EXPECT_EQ (got, highs.at (id)) << type << ": " << id;
                else
                    EXPECT_EQ (got, defaults.at (id)) << type << ": " << id << " was '" << damage.at (id) << "'";
            }

            for (const auto& [id, value] : values)
                EXPECT_FALSE (value.containsIgnoreCase ("nan") || value.containsIgnoreCase ("inf")) << type << ": " << id;

            EXPECT_EQ (savedModuleText (rack, type, savedText), savedText) << type << ": the save reads back as it is";
        }
    }
}

// A module type this version lacks (written by a newer one) keeps its slot: the rack saves it again
// with its bypass and its state block byte for byte, and passes audio through it unchanged.
TEST (ShippedVst3LoadSafety, AModuleFromANewerVersionIsKeptAndPassesAudio)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    static const char futureBytes[] = "VC2!\x09\0\0\0<FUTURE/>\xff opaque";
    const juce::MemoryBlock futureBlock (futureBytes, sizeof (futureBytes) - 1);
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.4.0");
    xml.setAttribute ("name", "From a newer version");
    auto* known = xml.createNewChildElement ("SLOT");
    known->setAttribute ("type", "MURLE");
    known->setAttribute ("bypass", "1");
    auto* future = xml.createNewChildElement ("SLOT");
    future->setAttribute ("type", "Halvora");
    future->setAttribute ("bypass", "0");
    future->setAttribute ("state", futureBlock.toBase64Encoding());
    xml.setAttribute ("sel", 1);

    const auto block = hostStateOf (xml);
    rack.setStateInformation (block.getData(), (int) block.getSize());
    juce::MemoryBlock back;
    rack.getStateInformation (back);

    EXPECT_EQ (slotTypesOf (back), juce::StringArray ("MURLE", "Halvora"));
    const auto rackState = fromHostState (back);
    const auto saved = juce::AudioProcessor::getXmlFromBinary (rackState.getData(), (int) rackState.getSize());
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (saved->getChildElement (1), nullptr);
    EXPECT_EQ (saved->getChildElement (1)->getStringAttribute ("state"), futureBlock.toBase64Encoding());
    EXPECT_EQ (saved->getChildElement (1)->getStringAttribute ("bypass"), "0");
    EXPECT_EQ (saved->getIntAttribute ("sel"), 1);

    // Saved again and read back: the same bytes.
    rack.setStateInformation (back.getData(), (int) back.getSize());
    juce::MemoryBlock again;
    rack.getStateInformation (again);
    EXPECT_EQ (again, back);

    // A chain of the placeholder alone leaves the signal as it is.
    xml.removeChildElement (known, true);
    const auto alone = hostStateOf (xml);
    rack.setStateInformation (alone.getData(), (int) alone.getSize());
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    for (int i = 0; i < 512; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, 0.3f * std::sin (0.02f * (float) (i + 40 * ch)));
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    rack.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << "ch " << ch << " sample " << i;
    rack.releaseResources();
}

// A rack state whose SLOTs none can be read is damaged, not empty: the rack stays as it was.
TEST (ShippedVst3LoadSafety, ADamagedChainWithNoReadableSlotLeavesTheRackAsItWas)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    const auto good = chainWith ("LISSO", {});
    rack.setStateInformation (good.getData(), (int) good.getSize());
    juce::MemoryBlock before;
    rack.getStateInformation (before);
    ASSERT_EQ (slotTypesOf (before), juce::StringArray ("LISSO"));

    juce::XmlElement damaged ("VYRRACK");
    damaged.setAttribute ("version", "1.1.0");
    damaged.setAttribute ("name", "Damaged");
    damaged.createNewChildElement ("SLOT");
    damaged.createNewChildElement ("SLOT")->setAttribute ("state", "12.garbage");
    damaged.createNewChildElement ("SLOT")->setAttribute ("type", "");
    const auto block = hostStateOf (damaged);
    rack.setStateInformation (block.getData(), (int) block.getSize());

    juce::MemoryBlock after;
    rack.getStateInformation (after);
    EXPECT_EQ (after, before);
}

// Every real module's state reader, fed with damaged and incomplete blocks. A module joins with
// one row in the table below.

#include "kit/ModuleFactories.h"
#include "modules/common/KeyFile.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "tests/kit/KitTestModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
struct ModuleRow
{
    const char* name;
    std::function<juce::AudioProcessor*()> create;
};

void PrintTo (const ModuleRow& row, std::ostream* os) { *os << row.name; }

const ModuleRow moduleRows[] = {
    { "VYR-INTONA PRO", [] { return mod_intonapro::createProcessor(); } },
    { "kit shell", [] { return new kit_test::TestModuleProcessor(); } },
    { "VYR-NIMBRA", [] { return mod_nimbra::createProcessor(); } },
    { "VYR-TWINA", [] { return mod_twina::createProcessor(); } },
    { "VYR-BRAXE", [] { return mod_braxe::createProcessor(); } },
    { "VYR-TONIQ", [] { return mod_toniq::createProcessor(); } },
    { "VYR-LEVRA", [] { return mod_levra::createProcessor(); } },
    { "VYR-EMBRA", [] { return mod_embra::createProcessor(); } },
    { "VYR-NEBRA", [] { return mod_nebra::createProcessor(); } },
    { "VYR-REPLO", [] { return mod_replo::createProcessor(); } },
    { "VYR-CARVO", [] { return mod_carvo::createProcessor(); } },
    { "VYR-DENSO", [] { return mod_denso::createProcessor(); } },
    { "VYR-CAPRO", [] { return mod_capro::createProcessor(); } },
    { "VYR-INTONA CADRA", [] { return mod_intonacadra::createProcessor(); } },
    { "VYR-VARION", [] { return mod_varion::createProcessor(); } },
    { "VYR-MURLE", [] { return mod_murle::createProcessor(); } },
    { "VYR-LISSO", [] { return mod_lisso::createProcessor(); } },
};

juce::MemoryBlock stateOf (juce::AudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void load (juce::AudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Moves every parameter away from its default, so a reader that falls back to defaults shows.
void setAwayFromDefaults (juce::AudioProcessor& p)
{
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.8f : 0.2f);
}

juce::StringArray parameterIdsOf (juce::AudioProcessor& p)
{
    juce::StringArray ids;
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);
    return ids;
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& p, const juce::String& id)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}
} // namespace

class ModuleStateReader : public ::testing::TestWithParam<ModuleRow>
{
protected:
    // The tuners take the key finder's last key from the data folder when they start; a key left
    // there by an earlier test in the same process would move their defaults.
    void SetUp() override { mod_common::tuner::keyFilePath().deleteFile(); }

    std::unique_ptr<juce::AudioProcessor> make() const { return std::unique_ptr<juce::AudioProcessor> (GetParam().create()); }
};

// A non-finite value in any PARAM marks the block as damaged: it is ignored and the module keeps
// its previous state, which its next save writes unchanged.
TEST_P (ModuleStateReader, RefusesNonFiniteValuesAndKeepsItsState)
{
    auto module = make();
    setAwayFromDefaults (*module);
    const auto before = stateOf (*module);
    const auto ids = parameterIdsOf (*module);
    ASSERT_FALSE (ids.isEmpty());

    for (const auto& id : ids)
    {
        for (const char* bad : { "nan", "inf", "-inf", "1e999", "-nan" })
        {
            auto xml = xmlOf (before);
            ASSERT_NE (xml, nullptr);
            auto* param = xml->getChildByAttribute ("id", id);
            ASSERT_NE (param, nullptr) << id;
            param->setAttribute ("value", bad);

            load (*module, blockOf (*xml));
            ASSERT_EQ (stateOf (*module), before) << GetParam().name << ": " << id << " = " << bad;
        }
    }
}

// A block holding only some values (an older or hand-written one) loads with defaults for the rest,
// and the next save holds every value again.
TEST_P (ModuleStateReader, CompletesMissingAndEmptyValuesOnRead)
{
    auto source = make();
    setAwayFromDefaults (*source);
    const auto ids = parameterIdsOf (*source);
    const auto full = xmlOf (stateOf (*source));
    ASSERT_NE (full, nullptr);

    for (const auto& kept : ids)
    {
        // Only `kept` is given; a second PARAM has an empty value, a third none at all.
        juce::XmlElement partial (full->getTagName());
        for (int i = 0; i < full->getNumAttributes(); ++i)
            partial.setAttribute (full->getAttributeName (i), full->getAttributeValue (i));
        partial.addChildElement (new juce::XmlElement (*full->getChildByAttribute ("id", kept)));
        const auto emptied = ids[(ids.indexOf (kept) + 1) % ids.size()];
        auto* empty = partial.createNewChildElement ("PARAM");
        empty->setAttribute ("id", emptied);
        empty->setAttribute ("value", "");
        partial.createNewChildElement ("PARAM")->setAttribute ("id", ids[(ids.indexOf (kept) + 2) % ids.size()]);

        auto module = make();
        load (*module, blockOf (partial));

        const auto saved = xmlOf (stateOf (*module));
        ASSERT_NE (saved, nullptr);
        for (const auto& id : ids)
        {
            const auto* param = saved->getChildByAttribute ("id", id);
            ASSERT_NE (param, nullptr) << GetParam().name << ": " << id;
            ASSERT_TRUE (param->getStringAttribute ("value").isNotEmpty()) << GetParam().name << ": " << id << " saved without a value";
        }
        EXPECT_EQ (saved->getChildByAttribute ("id", kept)->getStringAttribute ("value"),
                   full->getChildByAttribute ("id", kept)->getStringAttribute ("value")) << kept;

        // The emptied one is at its default, not at the value an empty text reads as (0).
        if (emptied != kept)
        {
            auto* parameter = findParameter (*module, emptied);
            ASSERT_NE (parameter, nullptr);
            EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << GetParam().name << ": " << emptied;
        }

        // What was saved reads back to the same state.
        auto again = make();
        const auto savedBlock = stateOf (*module);
        load (*again, savedBlock);
        EXPECT_EQ (stateOf (*again), savedBlock) << GetParam().name << ": " << kept;
    }
}

// One damaged value falls back on its own: a block whose every value differs from the module's
// loads all of them but the damaged ones, which keep the module's current value (an absurd but
// finite one is clamped), and what is saved then holds no "nan" or "inf" and reads back the same.
TEST_P (ModuleStateReader, OneBadValueCostsOnlyThatValue)
{
    auto source = make();
    setAwayFromDefaults (*source);
    const auto full = xmlOf (stateOf (*source));
    ASSERT_NE (full, nullptr);
    const auto ids = parameterIdsOf (*source);

    const char* const bad[] = { "nan", "", "1e30", "-inf", "0.5 dB", nullptr /* no value at all */ };
    const auto step = juce::jmax (1, ids.size() / 7);

    for (int k = 0; k < (int) std::size (bad); ++k)
    {
        // Bad values at a few places through the block, the rest as the source wrote them.
        juce::StringArray damaged;
        for (int i = k % step; i < ids.size(); i += 3 * step)
            damaged.add (ids[i]);

        juce::XmlElement block (*full);
        for (const auto& id : damaged)
        {
            auto* param = block.getChildByAttribute ("id", id);
            ASSERT_NE (param, nullptr) << id;
            if (bad[k] == nullptr)
                param->removeAttribute ("value");
            else
                param->setAttribute ("value", bad[k]);
        }

        auto module = make();
        const auto fresh = xmlOf (stateOf (*module));
        load (*module, blockOf (block));
        const auto savedBlock = stateOf (*module);
        const auto saved = xmlOf (savedBlock);
        ASSERT_NE (saved, nullptr);
        const auto label = juce::String (GetParam().name) + ", value '" + (bad[k] == nullptr ? "(none)" : bad[k]) + "'";

        for (const auto& id : ids)
        {
            const auto value = saved->getChildByAttribute ("id", id)->getStringAttribute ("value");
            if (! damaged.contains (id))
            {
                EXPECT_EQ (value, full->getChildByAttribute ("id", id)->getStringAttribute ("value")) << label << ": " << id;
            }
            else if (juce::String (bad[k] == nullptr ? "" : bad[k]) == "1e30")
            {
                auto* parameter = findParameter (*module, id);
                EXPECT_DOUBLE_EQ (value.getDoubleValue(), parameter->getNormalisableRange().end) << label << ": " << id;
            }
            else
            {
                EXPECT_DOUBLE_EQ (value.getDoubleValue(), fresh->getChildByAttribute ("id", id)->getDoubleAttribute ("value"))
                    << label << ": " << id;
            }
        }

        for (const auto* param : saved->getChildWithTagNameIterator ("PARAM"))
        {
            const auto value = param->getStringAttribute ("value");
            EXPECT_FALSE (value.containsIgnoreCase ("nan") || value.containsIgnoreCase ("inf")) << label << ": " << value;
        }

        auto again = make();
        load (*again, savedBlock);
        EXPECT_EQ (stateOf (*again), savedBlock) << label;
    }
}

INSTANTIATE_TEST_SUITE_P (RealModules, ModuleStateReader, ::testing::ValuesIn (moduleRows),
                          [] (const ::testing::TestParamInfo<ModuleRow>& row)
                          {
                              return juce::String (row.param.name).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz").toStdString();
                          });

// The air enhancer inside the shipped VST3: a chain holding it lifts the top of the input, hostile
// module state blocks neither silence nor crash it, and its state comes back through the host.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// A NIMBRA module block as the kit shell writes it: binary XML of the parameter tree.
juce::String nimbraState (const std::vector<std::pair<const char*, juce::String>>& values, int claimedSize = -1, int keep = -1)
{
    juce::XmlElement tree ("VYRNIMBRA");
    tree.setAttribute ("preset", "Host air");
    tree.setAttribute ("version", "1.0.0");
    for (const auto& [id, v] : values)
    {
        auto* p = tree.createNewChildElement ("PARAM");
        p->setAttribute ("id", id);
        p->setAttribute ("value", v);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (tree, block);
    if (claimedSize >= 0)
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) claimedSize);
    if (keep >= 0)
        block.setSize ((size_t) keep);
    return block.toBase64Encoding();
}

juce::MemoryBlock rackWithNimbra (const juce::String& state)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Air host");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "NIMBRA");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", state);
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

const std::vector<std::pair<const char*, juce::String>> fullAir { { "presence", "0" }, { "air", "100" }, { "silk", "0" },
                                                                  { "clean", "0" },    { "stereo", "0" }, { "bypass", "0" },
                                                                  { "trim", "0" },     { "mix", "100" } };

// Runs two seconds of a 14 kHz tone through the rack and returns the output over input level
// of the last half second, in dB (and -inf for silence).
double topGainDb (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double inSum = 0.0, outSum = 0.0;
    bool finite = true;
    for (int b = 0; b < 188; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            const auto v = 0.1f * std::sin (2.0 * juce::MathConstants<double>::pi * 14000.0 * (b * 512 + i) / 48000.0);
            buffer.setSample (0, i, (float) v);
            buffer.setSample (1, i, (float) v);
            if (b >= 141)
                inSum += v * v;
        }
        rack.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            const auto v = buffer.getSample (0, i);
            finite = finite && std::isfinite (v);
            if (b >= 141)
                outSum += (double) v * v;
        }
    }
    rack.releaseResources();
    if (! finite)
        return std::nan ("");
    return outSum > 0.0 ? 10.0 * std::log10 (outSum / inSum) : -INFINITY;
}
} // namespace

TEST (ShippedVst3Nimbra, AChainHoldingItLiftsTheAirAndItsStateComesBack)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = rackWithNimbra (nimbraState (fullAir));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_GT (topGainDb (*host.instance), 10.0);   // the real module, not a stand-in passing audio
    EXPECT_EQ (host.instance->getLatencySamples(), 0);

    juce::MemoryBlock saved;
    host.instance->getStateInformation (saved);
    EXPECT_EQ (slotTypesOf (saved), juce::StringArray ({ "NIMBRA" }));

    HostedRack second;
    ASSERT_NE (second.instance, nullptr) << second.loadError;
    second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    second.instance->getStateInformation (again);
    EXPECT_EQ (fromHostState (again), fromHostState (saved));
    EXPECT_GT (topGainDb (*second.instance), 10.0);
}

TEST (ShippedVst3Nimbra, HostileStateBlocksNeitherSilenceNorCrashIt)
{
    auto with = [] (const char* id, const char* value)
    {
        auto values = fullAir;
        for (auto& [k, v] : values)
            if (juce::String (k) == id)
                v = value;
        return values;
    };

    const juce::String hostile[] = {
        nimbraState (with ("air", "nan")),
        nimbraState (with ("trim", "inf")),
        nimbraState (with ("mix", "-inf")),
        nimbraState (with ("presence", "1e38")),         // huge values are clamped into the range
        nimbraState (with ("trim", "-1e38")),
        nimbraState (fullAir, 0x7fffffff),                 // a size claim far past the block
        nimbraState (fullAir, -1, 20),                     // truncated
        "!!!not base64!!!",
        juce::MemoryBlock ("\x00\x01\x02", 3).toBase64Encoding(),
    };

    for (const auto& state : hostile)
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = rackWithNimbra (state);
        host.instance->setStateInformation (block.getData(), (int) block.getSize());

        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "NIMBRA" })) << state;

        const auto db = topGainDb (*host.instance);
        EXPECT_TRUE (std::isfinite (db)) << state;
        EXPECT_GT (db, -20.0) << state;      // never silenced (trim may sit at its -12 dB end)
        EXPECT_LT (db, 24.0) << state;
    }

}

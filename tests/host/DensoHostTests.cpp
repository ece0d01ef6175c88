// VYR-DENSO inside the shipped VST3: a chain holding the compressor and gate passes audio, shrugs
// off hostile state blocks for the module and keeps its state across a host save and restore.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// Checks the compressor and gate by playing a loud and then a quiet tone through the hosted rack
// and comparing the two output levels. densoBlock builds the module's binary state, rackWithDenso
// wraps it in a one-slot chain for the host, and densoStateOf takes it out of a saved chain again.
// playLoudThenQuiet prepares the rack, plays both parts and releases it, so a state must be set
// before that call. The second test reuses the same path with damaged states.
juce::MemoryBlock densoBlock (const std::vector<std::pair<const char*, juce::String>>& values, const char* preset = "Kill The Room")
{
    juce::XmlElement root ("VYRDENSO");
    root.setAttribute ("preset", preset);
    root.setAttribute ("version", "1.0.0");
    for (const auto& [id, value] : values)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (root, block);
    return block;
}

juce::MemoryBlock rackWithDenso (const juce::MemoryBlock& densoState)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Denso chain");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "DENSO");
    slot->setAttribute ("bypass", "0");
    // An empty block is stored as an empty string, not as the encoding of zero bytes.
    slot->setAttribute ("state", densoState.getSize() > 0 ? densoState.toBase64Encoding() : juce::String());
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

// Returns an empty block if the chain doesn't parse or has no slot, so a lost state shows up as a
// mismatch in the caller.
juce::MemoryBlock densoStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock state;
    const auto rack = fromHostState (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (rack.getData(), (int) rack.getSize()))
        if (auto* slot = xml->getChildByName ("SLOT"))
            state.fromBase64Encoding (slot->getStringAttribute ("state"));
    return state;
}

// One second of a 220 Hz tone at -6 dBFS, then one second at -70 dBFS. Returns the RMS in dB of
// the output over the second half of each part.
std::pair<double, double> playLoudThenQuiet (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double sums[2] = { 0, 0 };
    int counts[2] = { 0, 0 };
    bool finite = true;
    // Two parts of 94 blocks, each 48128 samples or just over one second.
    for (int b = 0; b < 188; ++b)
    {
        const bool loud = b < 94;
        const float amp = loud ? 0.5f : 0.000316f;
        for (int i = 0; i < 512; ++i)
        {
            // The phase follows the running sample index, so only the amplitude changes when the
            // quiet part begins.
            const float v = amp * std::sin (2.0f * 3.14159265f * 220.0f * (float) (b * 512 + i) / 48000.0f);
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        rack.processBlock (buffer, midi);
        // Measures blocks 47 to 93 of each part. The first half second gives the compressor and
        // the gate time to settle after the level changes.
        if ((b % 94) >= 47)
        {
            for (int i = 0; i < 512; ++i)
            {
                // One channel is enough for the level, as both carry the same input.
                const float y = buffer.getSample (0, i);
                finite = finite && std::isfinite (y);
                sums[loud ? 0 : 1] += (double) y * y;
            }
            counts[loud ? 0 : 1] += 512;
        }
    }
    rack.releaseResources();
    // Checked here so that every caller gets it; the returned levels need no mark for bad output.
    EXPECT_TRUE (finite);
    // The floor of 1e-30 turns complete silence into -300 dB instead of minus infinity.
    auto db = [] (double sum, int n) { return 10.0 * std::log10 (std::max (sum / std::max (n, 1), 1e-30)); };
    return { db (sums[0], counts[0]), db (sums[1], counts[1]) };
}
} // namespace

TEST (ShippedVst3Denso, CompressesGatesAndKeepsItsStateThroughTheHost)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    // The threshold of -30 dB lies between the two tones, and so does the gate's -45 dB: the loud
    // part is compressed with the gate open, the quiet part only gated. Makeup and output are 0,
    // so they don't shift the levels.
    const auto state = densoBlock ({ { "mode", "2" }, { "threshold", "-30" }, { "ratio", "8" }, { "gatethr", "-45" },
                                     { "gaterange", "40" }, { "makeup", "0" }, { "output", "0" } });
    const auto hostState = rackWithDenso (state);
    rack.setStateInformation (hostState.getData(), (int) hostState.getSize());

    const auto [loudDb, quietDb] = playLoudThenQuiet (rack);
    // -6 dBFS sine: RMS -9 dB in; about 21 dB over a -30 dB threshold at 8 : 1 is squeezed by ~17 dB.
    EXPECT_LT (loudDb, -20.0);
    // An ideal 8 : 1 curve puts the tone at -30 + 21 / 8, about -27.4 dB. The window from -35 to
    // -20 dB leaves room for detector and knee, but fails both an uncompressed tone at -9 dB and a
    // gated one.
    EXPECT_GT (loudDb, -35.0);
    // -70 dBFS sine (RMS -73 dB) under the -45 dB gate: 40 dB further down.
    EXPECT_LT (quietDb, -105.0);

    juce::MemoryBlock saved;
    rack.getStateInformation (saved);
    EXPECT_EQ (slotTypesOf (saved), juce::StringArray ({ "DENSO" }));
    // Read from the state the plug-in saved, so these checks cover what the module wrote and not
    // what the test sent.
    const auto written = densoStateOf (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRDENSO");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Kill The Room");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.0");

    // What the module wrote comes back byte for byte through a second host.
    HostedRack other;
    ASSERT_NE (other.instance, nullptr) << other.loadError;
    other.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    other.instance->getStateInformation (again);
    EXPECT_EQ (densoStateOf (again), written);
}

TEST (ShippedVst3Denso, HostileStateBlocksNeitherCrashNorSilence)
{
    const auto good = densoBlock ({ { "threshold", "-18" } });
    // Keeps the first half of the binary block, so the XML text inside breaks off.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock hugeSize (good);
    const juce::uint32 huge = 0x7ffffff0u;
    // Overwrites bytes 4 to 7, the length field after the marker in JUCE's binary XML. The block
    // then claims 2147483632 bytes of text, just under the largest signed 32-bit value.
    hugeSize.copyFrom (&huge, 4, 4);

    // The names label failures. The garbage literal needs its explicit length of 17 because it
    // contains zero bytes, which would otherwise end it early. The last entry is a well-formed
    // state that carries another module's tag.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks = {
        { "nan", densoBlock ({ { "threshold", "nan" }, { "output", "nan" } }) },
        { "inf", densoBlock ({ { "output", "inf" }, { "makeup", "-inf" } }) },
        { "huge values", densoBlock ({ { "output", "1e38" }, { "gatehold", "1e30" }, { "ratio", "-1e30" }, { "mode", "99999999" } }) },
        { "truncated", truncated },
        { "huge size", hugeSize },
        { "garbage", juce::MemoryBlock ("VC2!\x10\x00\x00\x00<VYRDENSO", 17) },
        { "other tag", [] { juce::XmlElement x ("VYRCAPRO"); juce::MemoryBlock b; juce::AudioProcessor::copyXmlToBinary (x, b); return b; }() },
    };

    // A new plug-in for each block, so every case starts from the same condition.
    for (const auto& [name, block] : blocks)
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto hostState = rackWithDenso (block);
        host.instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        // The slot must still be there when the chain is saved again: a bad state may cost the
        // settings, but not the module.
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "DENSO" })) << name;

        // Only the loud part is judged. How far the quiet part drops depends on the gate settings
        // the module ends up with.
        const auto [loudDb, quietDb] = playLoudThenQuiet (*host.instance);
        // The tone enters at about -9 dB RMS, so this allows some 31 dB of reduction before the
        // module counts as silent.
        EXPECT_GT (loudDb, -40.0) << name << ": the module must still pass audio";
        EXPECT_LT (loudDb, 20.0) << name;
        (void) quietDb;
    }
}

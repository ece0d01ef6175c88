// The limiter inside the shipped VST3: a chain holding it limits, reports its latency, survives
// hostile state blocks for it, and its state comes back through the host.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// The limiter's state block as the module writes it, in the chain's base-64 text form.
juce::String caproState (std::initializer_list<std::pair<const char*, juce::String>> values, const char* tag = "VYRCAPRO")
{
    juce::XmlElement xml (tag);
    xml.setAttribute ("preset", "Host test");
    xml.setAttribute ("version", "1.0.0");
    // The values go in as text, unchecked, so a test can pass "nan" or "1e30" just as easily as a
    // real setting.
    for (const auto& v : values)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", v.first);
        param->setAttribute ("value", v.second);
    }
    // Two layers: the XML becomes JUCE's binary block, then base-64 text of the form
    // "size.characters". The hostile cases attack both layers.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block.toBase64Encoding();
}

// Wraps one module state in a chain with a single active slot. The state text is stored as given,
// so damaged text reaches the plug-in still damaged.
juce::MemoryBlock chainWith (const juce::String& state)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Limit");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "CAPRO");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", state);
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

// What one playback measured: peak and finite cover both channels from the first sample, while
// lateRms covers only the later blocks, once the start has passed.
struct Run
{
    float peak = 0.0f;
    bool finite = true;
    double lateRms = 0.0;
};

// Two seconds of a loud two-tone signal through the hosted rack.
Run play (juce::AudioPluginInstance& rack, float amplitude)
{
    rack.prepareToPlay (48000.0, 512);
    Run r;
    juce::MidiBuffer midi;
    double sum = 0.0;
    int count = 0;
    // 188 blocks of 512 samples are 96256 samples, just over two seconds at 48 kHz.
    for (int block = 0; block < 188; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int i = 0; i < 512; ++i)
        {
            // Time comes from the running sample index, so the tones continue without a phase jump
            // at block borders.
            const double t = (block * 512 + i) / 48000.0;
            // The weights 0.6 and 0.4 add up to 1, so the input peak can't exceed the amplitude
            // argument.
            const float v = amplitude * (float) (0.6 * std::sin (2 * juce::MathConstants<double>::pi * 220.0 * t)
                                                 + 0.4 * std::sin (2 * juce::MathConstants<double>::pi * 3150.0 * t));
            buffer.setSample (0, i, v);
            // The right channel is the left one inverted, so a mono sum of this input would be
            // zero.
            buffer.setSample (1, i, -v);
        }
        // The buffer is processed in place: from here on it holds the output.
        rack.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float y = buffer.getSample (ch, i);
                // One non-finite sample clears the flag for the rest of the run.
                r.finite &= std::isfinite (y);
                r.peak = std::max (r.peak, std::abs (y));
                // Leaves out blocks 0 to 100, about 1.08 seconds, so that the level is taken after
                // the start has settled. The 87 remaining blocks give 89088 samples over both
                // channels.
                if (block > 100)
                {
                    sum += (double) y * y;
                    ++count;
                }
            }
    }
    r.lateRms = std::sqrt (sum / std::max (count, 1));
    rack.releaseResources();
    return r;
}

// Returns the first slot's state text, or an empty string if the block doesn't parse or holds no
// slot.
juce::String slotStateOf (const juce::MemoryBlock& hostState)
{
    const auto state = fromHostState (hostState);
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
        if (auto* slot = xml->getChildByName ("SLOT"))
            return slot->getStringAttribute ("state");
    return {};
}
} // namespace

// The state goes in before playback, because play() prepares the rack itself. The latency is read
// only after the message loop has run, and the saved state is unpacked last.
TEST (ShippedVst3Capro, LimitsAtItsCeilingWithItsLatencyAndKeepsItsState)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    const auto block = chainWith (caproState ({ { "threshold", "-12" }, { "ceiling", "-3" }, { "release", "60" },
                                                { "autorel", "1" }, { "mode", "1" }, { "truepeak", "1" }, { "dither", "0" } }));
    host.instance->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_EQ (slotTypesOf (block), juce::StringArray ({ "CAPRO" }));

    const auto r = play (*host.instance, 0.9f);
    // The host hears of the latency change through the component's restart request.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (host.instance->getLatencySamples(), 79);
    EXPECT_TRUE (r.finite);
    // A ceiling of -3 dB is a gain of 10^(-3/20), about 0.708. With the next check, the peak must
    // lie between about 0.637 and 0.708, so output that is merely quiet doesn't pass as limited.
    EXPECT_LE (r.peak, std::pow (10.0f, -3.0f / 20.0f));
    EXPECT_GT (r.peak, 0.9f * std::pow (10.0f, -3.0f / 20.0f)); // driven 12 dB: it sits at the ceiling

    juce::MemoryBlock back;
    host.instance->getStateInformation (back);
    const auto slotState = slotStateOf (back);
    juce::MemoryBlock moduleBlock;
    // Undoes caproState's layers in reverse order: base-64 text to binary block, then binary block
    // to XML.
    ASSERT_TRUE (moduleBlock.fromBase64Encoding (slotState));
    auto xml = juce::AudioProcessor::getXmlFromBinary (moduleBlock.getData(), (int) moduleBlock.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VYRCAPRO");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "Host test");
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "threshold")
            EXPECT_NEAR (param->getDoubleAttribute ("value"), -12.0, 1e-6);

    // Saved again after a reload, the block is the same byte for byte.
    HostedRack second;
    ASSERT_NE (second.instance, nullptr);
    second.instance->setStateInformation (back.getData(), (int) back.getSize());
    juce::MemoryBlock again;
    second.instance->getStateInformation (again);
    // Compares only the module's own text, not the chain around it.
    EXPECT_EQ (slotStateOf (again), slotState);
}

TEST (ShippedVst3Capro, HostileStateBlocksNeitherSilenceNorCrashIt)
{
    const auto good = caproState ({ { "threshold", "-6" }, { "ceiling", "-1" } });
    // Covers each layer: non-finite and far out-of-range values, another module's tag, text cut in
    // half, a size prefix that is far too large or negative, and text that isn't base-64 at all.
    // The size case swaps only the number before the dot and keeps the real characters after it.
    const juce::String hostile[] = {
        caproState ({ { "threshold", "nan" }, { "ceiling", "-1" } }),
        caproState ({ { "ceiling", "inf" } }),
        caproState ({ { "ceiling", "-inf" }, { "threshold", "-1e30" } }),
        caproState ({ { "release", "1e30" }, { "mode", "99999999" }, { "dither", "-7" } }),
        caproState ({ { "threshold", "-6" } }, "VYRDENSO"),
        good.substring (0, good.length() / 2),
        "99999999." + good.fromFirstOccurrenceOf (".", false, false),
        "-5.AAAA",
        "not base64 at all",
    };

    // Each state gets a fresh plug-in, so nothing left by one case can hide or cause a failure in
    // the next.
    for (const auto& state : hostile)
    {
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = chainWith (state);
        host.instance->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (slotTypesOf (block), juce::StringArray ({ "CAPRO" }));

        const auto r = play (*host.instance, 0.3f);
        EXPECT_TRUE (r.finite) << state.substring (0, 40);
        // The input at amplitude 0.3 has an RMS of about 0.153, so this bound still allows nearly
        // 10 dB of gain reduction.
        EXPECT_GT (r.lateRms, 0.05) << state.substring (0, 40); // not silenced
        EXPECT_LE (r.peak, 1.0f) << state.substring (0, 40);
    }
}

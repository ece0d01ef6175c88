// The shipped VST3 with a chain holding the equaliser: it passes and shapes audio, survives hostile
// state blocks for its slot without silence or crash, and its state comes back through the host.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// Sends equaliser states through the hosted rack and judges them by the sound that comes out.
// carvoState turns an XML fragment into a module's state text, rackWithCarvo puts that text into a
// one-slot chain, and the tests hand the chain to the host. The first two tests then measure gain
// with levelThrough, which prepares and releases the rack on each call. The linear-phase test
// prepares the rack itself, waits for the new latency and finds the real delay by correlating
// output with input.
juce::String carvoState (const juce::String& body, const juce::String& attributes = "preset=\"Host\" version=\"2.0.0\" format=\"2\"")
{
    auto xml = juce::parseXML ("<VYRCARVO " + attributes + ">" + body + "</VYRCARVO>");
    juce::MemoryBlock block;
    // A fragment that doesn't parse leaves the block empty, so the function returns the encoding
    // of zero bytes.
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block.toBase64Encoding();
}

// Stores the state text unchecked in a single active slot, which lets malformed text reach the
// plug-in as it is.
juce::MemoryBlock rackWithCarvo (const juce::String& stateText)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "EQ");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "CARVO");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", stateText);
    xml.setAttribute ("sel", 0);
    return hostStateOf (xml);
}

// Output level in dB of a 1 kHz sine of 0.25 after 8 blocks.
double levelThrough (juce::AudioPluginInstance& rack)
{
    rack.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    double sum = 0.0;
    // The phase counter runs on across blocks, so the sine stays continuous: 48 samples per cycle
    // at 48 kHz.
    int phase = 0;
    bool finite = true;
    for (int block = 0; block < 8; ++block)
    {
        for (int i = 0; i < 512; ++i, ++phase)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * phase / 48000.0));
        rack.processBlock (buffer, midi);
        // The first four blocks, about 43 ms, are left out as settling time. The last four supply
        // the 4 * 512 samples that the mean below divides by.
        if (block >= 4)
            for (int i = 0; i < 512; ++i)
            {
                finite = finite && std::isfinite (buffer.getSample (0, i));
                sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
            }
    }
    rack.releaseResources();
    // An impossible level stands for non-finite output. It fails the upper bound or the tolerance
    // in the callers, so they need no separate check.
    if (! finite)
        return 1000.0;
    // The level is relative to the input's RMS, 0.25 / sqrt(2), so 0 dB means unchanged and 6 dB
    // means a gain of 6 dB. The small term keeps the logarithm finite on silence, which reads
    // about -285 dB.
    return 10.0 * std::log10 (sum / (4 * 512) + 1.0e-30) - 20.0 * std::log10 (0.25 / std::sqrt (2.0));
}
} // namespace

TEST (ShippedVst3Carvo, ShapesAudioAndItsStateComesBack)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    const auto block = rackWithCarvo (carvoState ("<PARAM id=\"b1_on\" value=\"1\"/><PARAM id=\"b1_freq\" value=\"1000\"/>"
                                                  "<PARAM id=\"b1_gain\" value=\"6\"/><PARAM id=\"b1_q\" value=\"1\"/>",
                                                  "preset=\"Host\" version=\"2.0.0\" format=\"2\" iname=\"Lead\""));
    rack.setStateInformation (block.getData(), (int) block.getSize());
    // Reads the chain back from the plug-in, which shows that the slot was accepted and not merely
    // sent.
    EXPECT_EQ (slotTypesOf ([&] { juce::MemoryBlock b; rack.getStateInformation (b); return b; }()), juce::StringArray ({ "CARVO" }));
    // The band sits at 1000 Hz, the frequency of the test tone, so the tone should get the band's
    // full 6 dB.
    EXPECT_NEAR (levelThrough (rack), 6.0, 0.05);

    juce::MemoryBlock saved;
    rack.getStateInformation (saved);
    HostedRack other;
    ASSERT_NE (other.instance, nullptr);
    other.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    other.instance->getStateInformation (again);
    // Compares the whole chain as saved by the two instances; the level check after it shows that
    // the restored settings also take effect.
    EXPECT_EQ (fromHostState (again), fromHostState (saved));
    EXPECT_NEAR (levelThrough (*other.instance), 6.0, 0.05);
}

TEST (ShippedVst3Carvo, HostileStateBlocksNeitherSilenceNorCrash)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    juce::MemoryBlock good;
    {
        auto xml = juce::parseXML ("<VYRCARVO format=\"2\"><PARAM id=\"b1_on\" value=\"1\"/></VYRCARVO>");
        juce::AudioProcessor::copyXmlToBinary (*xml, good);
    }
    // Non-finite and extreme values, an absurd format number, a binary block cut in half, a size
    // prefix claiming 4294967295 bytes for four characters, and plain text. The halved block is
    // encoded after the cut, so its base-64 is well formed and only the content breaks off.
    const juce::String hostile[] = {
        carvoState ("<PARAM id=\"b1_on\" value=\"1\"/><PARAM id=\"b1_gain\" value=\"nan\"/>"),
        carvoState ("<PARAM id=\"b1_on\" value=\"1\"/><PARAM id=\"b1_freq\" value=\"inf\"/>"),
        carvoState ("<PARAM id=\"b1_on\" value=\"1\"/><PARAM id=\"b1_freq\" value=\"-1e30\"/><PARAM id=\"b1_q\" value=\"1e38\"/>"
                    "<PARAM id=\"b1_slope\" value=\"99999999\"/><PARAM id=\"b1_type\" value=\"-5\"/><PARAM id=\"scale\" value=\"1e9\"/>"),
        carvoState ("<PARAM id=\"b1_on\" value=\"1\"/>", "format=\"99999999999999\" version=\"-1\""),
        juce::MemoryBlock (good.getData(), good.getSize() / 2).toBase64Encoding(),
        "4294967295.AAAA",
        "garbage",
    };
    // One plug-in takes all the states in turn, so each is loaded over whatever the previous one
    // left behind.
    for (const auto& text : hostile)
    {
        const auto block = rackWithCarvo (text);
        rack.setStateInformation (block.getData(), (int) block.getSize());
        const double level = levelThrough (rack);
        // The bounds are wide because the settings that survive a bad state may shape the tone.
        // They catch silence, runaway gain and the 1000 dB mark for non-finite output.
        EXPECT_GT (level, -40.0) << text.substring (0, 40);
        EXPECT_LT (level, 40.0) << text.substring (0, 40);
    }
}

TEST (ShippedVst3Carvo, LinearPhaseReportsItsLatencyAndDelaysByIt)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    auto& rack = *host.instance;

    // High resolution at 48 kHz: an 8192-tap filter, 4096 + 256 samples of delay.
    const auto block = rackWithCarvo (carvoState ("<PARAM id=\"phase\" value=\"1\"/><PARAM id=\"lpres\" value=\"2\"/>"
                                                  "<PARAM id=\"b1_on\" value=\"1\"/><PARAM id=\"b1_freq\" value=\"2000\"/>"
                                                  "<PARAM id=\"b1_gain\" value=\"4\"/><PARAM id=\"b1_q\" value=\"1\"/>"));
    rack.setStateInformation (block.getData(), (int) block.getSize());
    rack.prepareToPlay (48000.0, 512);
    // The latency change arrives on the message thread, so the loop has to run for it to be seen.
    // It stops as soon as the value is there and gives up after 40 rounds of 25 ms, one second in
    // total.
    for (int i = 0; i < 40 && rack.getLatencySamples() != 4352; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    EXPECT_EQ (rack.getLatencySamples(), 4352);

    // A noise burst, from the first block on: its lag by cross-correlation is the latency.
    std::vector<float> noise (2048);
    juce::Random random (5);
    for (auto& v : noise)
        v = 0.3f * (2.0f * random.nextFloat() - 1.0f);
    // Room for the burst, the delay and the search. Only whole blocks are fed, 24 of them, which
    // gives 12288 output samples.
    std::vector<float> in (4352 + 8192, 0.0f), out;
    std::copy (noise.begin(), noise.end(), in.begin() + 100);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (size_t start = 0; start + 512 <= in.size(); start += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, in.data() + start, 512);
        rack.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + 512);
    }
    int bestLag = -1;
    double best = 0.0;
    // The furthest sample read is 2047 + 100 + 5999 = 8146, inside the 12288 collected. A longer
    // burst or a wider search needs a longer input.
    for (int lag = 0; lag < 6000; ++lag)
    {
        double c = 0.0;
        // The 100 is the burst's offset in the input; adding it here makes the lag a pure delay.
        for (size_t i = 0; i < noise.size(); ++i)
            c += (double) noise[i] * out[i + 100 + (size_t) lag];
        // Starting from zero, only a positive correlation counts, and bestLag stays -1 if there is
        // none.
        if (c > best)
        {
            best = c;
            bestLag = lag;
        }
    }
    // A linear-phase filter responds symmetrically around its delay, so the band's boost doesn't
    // move the correlation peak.
    EXPECT_EQ (bestLag, 4352);
    rack.releaseResources();
}

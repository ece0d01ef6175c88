// The noise suppressor inside the shipped VST3: a chain holding it reports its frame of latency,
// passes a tone, keeps a noise print it was given, survives hostile state blocks, and its state
// comes back through the host byte for byte.

#include "ModuleHostChecks.h"

using namespace hosttest;

namespace
{
// Fills a block with one float repeated, 128 times at the default 512 bytes, and returns it as
// JUCE base-64 text. That text opens with the byte count and a dot ("512."), which the huge-count
// case below relies on.
juce::String printText (float value, int bytes = 512)
{
    juce::MemoryBlock block ((size_t) bytes, true);
    // Only whole floats are written; if bytes is not a multiple of 4, the last one to three bytes
    // keep the zeros the block was created with.
    for (int i = 0; i + 4 <= bytes; i += 4)
    {
        // The float's bits are stored little-endian on every machine, so the text is the same
        // wherever the test runs.
        const auto bits = juce::ByteOrder::swapIfBigEndian (*reinterpret_cast<const juce::uint32*> (&value));
        std::memcpy (static_cast<char*> (block.getData()) + i, &bits, 4);
    }
    return block.toBase64Encoding();
}

// Builds the block by hand because moduleState has no place for the print, which is an attribute
// of the root element and not a PARAM.
juce::MemoryBlock murleState (const juce::String& print, const juce::String& reduction = "18")
{
    juce::XmlElement xml ("VYRMURLE");
    xml.setAttribute ("preset", "Host test");
    xml.setAttribute ("noiseprint", print);
    xml.setAttribute ("version", "1.0.1");
    const std::pair<const char*, juce::String> values[] = {
        { "auto", "0" },   { "breath", "80" }, { "humCut", "1" },     { "keepBreaths", "1" },        { "listen", "0" },
        { "quality", "0" }, { "reduction", reduction }, { "sensitivity", "60" }, { "smooth", "35" }, { "threshold", "-80" },
    };
    for (const auto& [id, value] : values)
    {
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}
} // namespace

TEST (ShippedVst3Murle, AChainHoldingItKeepsItsPrintAndItsStateComesBack)
{
    HostedRack host;
    ASSERT_NE (host.instance, nullptr) << host.loadError;
    // runTone does not prepare the rack itself, so this must come before loadAndRun.
    host.instance->prepareToPlay (48000.0, 512);
    const auto valid = murleState (printText (1.0e-9f)).toBase64Encoding();
    const auto result = loadAndRun (*host.instance, "MURLE", valid);
    EXPECT_TRUE (result.finite);
    EXPECT_GT (result.outputDb, -16.0); // a 0.3 tone far above the print passes (about -13.5 dB)
    // The host hears of the latency through the component's restart request.
    for (int i = 0; i < 40 && host.instance->getLatencySamples() != 512; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (25);
    // The wait above ends early once 512 is reported and gives up after 40 rounds of 25 ms, about
    // a second.
    EXPECT_EQ (host.instance->getLatencySamples(), 512);

    juce::MemoryBlock saved;
    host.instance->getStateInformation (saved);
    const auto slotState = firstSlotState (saved);
    juce::MemoryBlock module;
    ASSERT_TRUE (module.fromBase64Encoding (slotState));
    auto xml = juce::AudioProcessor::getXmlFromBinary (module.getData(), (int) module.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("noiseprint"), printText (1.0e-9f)) << "the print was taken in and kept";

    HostedRack second;
    ASSERT_NE (second.instance, nullptr) << second.loadError;
    second.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    second.instance->getStateInformation (again);
    // Compares what fromHostState extracts from the two saves, not the host blocks themselves.
    EXPECT_EQ (fromHostState (again), fromHostState (saved));
}

TEST (ShippedVst3Murle, HostileStateBlocksNeitherSilenceNorCrashIt)
{
    // Kept as raw bytes, since hostileStates halves the block and patches its size field before
    // encoding.
    const auto valid = murleState (printText (1.0e-9f));
    auto cases = hostileStates ("VYRMURLE", "reduction", valid);
    // Drops the "512." count, so the next case can claim 2147483647 bytes ahead of characters that
    // hold only 512.
    const auto tail = printText (1.0e-9f).fromFirstOccurrenceOf (".", false, false);
    cases.emplace_back ("print with a huge count", murleState ("2147483647." + tail).toBase64Encoding());
    // 400 bytes make 100 floats instead of 128.
    cases.emplace_back ("short print", murleState (printText (1.0e-9f, 400)).toBase64Encoding());
    cases.emplace_back ("nan print", murleState (printText (std::numeric_limits<float>::quiet_NaN())).toBase64Encoding());
    cases.emplace_back ("inf print", murleState (printText (std::numeric_limits<float>::infinity())).toBase64Encoding());

    for (const auto& [name, state] : cases)
    {
        // A new instance for each case, so damage from one state cannot carry over into the next.
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        host.instance->prepareToPlay (48000.0, 512);
        const auto result = loadAndRun (*host.instance, "MURLE", state);
        EXPECT_TRUE (result.finite) << name;
        // The tone goes in at about -13.5 dB, so these bounds allow roughly 16 dB of reduction and
        // 13 dB of gain.
        EXPECT_GT (result.outputDb, -30.0) << name;
        EXPECT_LT (result.outputDb, 0.0) << name;
    }
}

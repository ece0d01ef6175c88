// VYR-TONIQ inside the shipped VST3: its stored key comes back through the host, and damaged key
// finder states neither silence the rack nor break its state.

#include "HostSupport.h"

using namespace hosttest;

namespace
{
// The key finder's state block as base-64 text for a SLOT.
juce::String toniqState (const juce::String& rootAttributes)
{
    // rootAttributes is pasted as it stands into the root's start tag, so the caller passes
    // complete name="value" pairs. Text that breaks the XML makes parseXML return null, and the
    // dereference below relies on that not happening.
    const auto xml = juce::parseXML ("<VYRTONIQ preset=\"Default\" version=\"1.0.0\" " + rootAttributes
                                     + "><PARAM id=\"listen\" value=\"1.0\"/><PARAM id=\"source\" value=\"0.0\"/></VYRTONIQ>");
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block.toBase64Encoding();
}

// Builds a rack with one slot, selected and not bypassed. The state text goes in unchecked, so
// damaged base-64 reaches the plugin exactly as the case wrote it.
juce::XmlElement rackWithToniq (const juce::String& state)
{
    juce::XmlElement xml ("VYRRACK");
    xml.setAttribute ("version", "1.1.0");
    xml.setAttribute ("name", "Key chain");
    auto* slot = xml.createNewChildElement ("SLOT");
    slot->setAttribute ("type", "TONIQ");
    slot->setAttribute ("bypass", "0");
    slot->setAttribute ("state", state);
    xml.setAttribute ("sel", 0);
    return xml;
}

// The key finder's root element in the rack state the host gets back.
std::unique_ptr<juce::XmlElement> toniqStateOf (const juce::MemoryBlock& hostState)
{
    // Two layers are unpacked: the host's block gives the rack XML, then the first SLOT's base-64
    // text gives the module's XML. A failure at either layer returns null, which the test asserts
    // against.
    const auto rackState = fromHostState (hostState);
    auto rack = juce::AudioProcessor::getXmlFromBinary (rackState.getData(), (int) rackState.getSize());
    if (rack == nullptr || rack->getChildByName ("SLOT") == nullptr)
        return {};
    juce::MemoryBlock bytes;
    if (! bytes.fromBase64Encoding (rack->getChildByName ("SLOT")->getStringAttribute ("state")))
        return {};
    return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
}
} // namespace

TEST (ShippedVst3Toniq, TheStoredKeyComesBackAndDamagedStatesPassAudio)
{
    // keyBack is the lastKey expected in the saved state, with -1 where the stored key must not
    // survive.
    struct Case
    {
        const char* what;
        juce::String state;
        int keyBack;
    };
    // The base-64 text begins with the byte count and a dot, so the first 30 characters still
    // announce the full size but carry only a few of its bytes.
    const juce::String truncated = toniqState ("lastKey=\"21\"").substring (0, 30);
    // A bad score or tempo costs the key as well: lastKey 21 beside a score of nan is expected
    // back as -1, not 21.
    const Case cases[] = {
        { "a stored A minor", toniqState ("lastKey=\"21\" lastScore=\"0.8\" lastBpm=\"96.0\""), 21 },
        { "a score that is not a number", toniqState ("lastKey=\"21\" lastScore=\"nan\" lastBpm=\"96.0\""), -1 },
        { "an infinite tempo", toniqState ("lastKey=\"4\" lastScore=\"0.5\" lastBpm=\"inf\""), -1 },
        { "a key out of range", toniqState ("lastKey=\"99999999999\" lastScore=\"0.5\""), -1 },
        { "a truncated block", truncated, -1 },
        // Only the damaged value is dropped: the stored key still comes back.
        { "a parameter that is not a number",
          [] {
              // Built by hand because toniqState always writes a listen of 1.0, and here that
              // value has to be the damaged one.
              const auto xml = juce::parseXML ("<VYRTONIQ lastKey=\"3\"><PARAM id=\"listen\" value=\"nan\"/></VYRTONIQ>");
              juce::MemoryBlock block;
              juce::AudioProcessor::copyXmlToBinary (*xml, block);
              return block.toBase64Encoding();
          }(),
          3 },
    };
    for (const auto& c : cases)
    {
        // A fresh instance for each case, so a key restored by an earlier case cannot show up in
        // this one's result.
        HostedRack host;
        ASSERT_NE (host.instance, nullptr) << host.loadError;
        const auto block = hostStateOf (rackWithToniq (c.state));
        host.instance->setStateInformation (block.getData(), (int) block.getSize());
        host.instance->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512);
        // The right channel runs 7 samples ahead of the left, so swapped or summed channels would
        // not match.
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * std::sin (0.05f * (float) (i + 7 * ch)));
        // processBlock overwrites the buffer in place, so the input is copied first.
        const juce::AudioBuffer<float> expected (buffer);
        juce::MidiBuffer midi;
        host.instance->processBlock (buffer, midi);
        // Equality is exact from the first sample, so a gain change, a fade-in or a delay of one
        // sample would fail.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected.getSample (ch, i)) << c.what << ": the key finder passes its audio";

        juce::MemoryBlock back;
        host.instance->getStateInformation (back);
        // The slot itself has to stay in the chain even when its state could not be used.
        EXPECT_EQ (slotTypesOf (back), juce::StringArray ({ "TONIQ" })) << c.what;
        const auto toniq = toniqStateOf (back);
        ASSERT_NE (toniq, nullptr) << c.what;
        EXPECT_EQ (toniq->getTagName(), "VYRTONIQ") << c.what;
        // An absent lastKey reads as 0, which no case expects, so the attribute has to be written
        // even when there is no key.
        EXPECT_EQ (toniq->getIntAttribute ("lastKey"), c.keyBack) << c.what;
        for (const auto* attribute : { "lastScore", "lastBpm" })
            EXPECT_TRUE (std::isfinite (toniq->getDoubleAttribute (attribute))) << c.what << " " << attribute;
        host.instance->releaseResources();
    }
}

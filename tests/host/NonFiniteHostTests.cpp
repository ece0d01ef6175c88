// One bad sample in a vocal take, through each module of the shipped VST3 at its defaults: the
// host never gets a NaN or an infinity, and once the module's time constants have passed it
// sounds as it does on the clean take.

#include "ModuleHostChecks.h"
#include "tests/BadSampleTake.h"

using namespace hosttest;

namespace
{
using namespace vyr_test;
constexpr int hostBlock = 512;

struct Rendered
{
    std::vector<float> channel[2];
    bool finite = true;
};

// A fresh rack with one slot of the type at its defaults, so both takes start from the same state.
Rendered render (const juce::String& type, const std::vector<float>& input)
{
    Rendered out;
    HostedRack host;
    if (host.instance == nullptr)
    {
        ADD_FAILURE() << host.loadError;
        return out;
    }
    auto& rack = *host.instance;
    const auto state = chainWith (type, {});
    rack.setStateInformation (state.getData(), (int) state.getSize());
    rack.prepareToPlay (badTakeRate, hostBlock);

    juce::AudioBuffer<float> buffer (2, hostBlock);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < input.size(); pos += hostBlock)
    {
        const int n = (int) std::min<size_t> (hostBlock, input.size() - pos);
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + pos, n);
        rack.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float v = buffer.getSample (ch, i);
                out.finite &= std::isfinite (v);
                out.channel[ch].push_back (v);
            }
    }
    rack.releaseResources();
    return out;
}
} // namespace

TEST (ShippedVst3NonFiniteInput, NoModulePassesABadSampleOnAndEachRecovers)
{
    const auto clean = cleanTake();
    const auto damaged = damagedTake();
    const int window = badTakeSample (0.5);

    for (const char* type : { "MURLE", "INTONAPRO", "INTONACADRA", "CARVO", "EMBRA", "DENSO", "CAPRO", "BRAXE", "LISSO",
                              "LEVRA", "NIMBRA", "TWINA", "REPLO", "NEBRA", "VARION", "TONIQ" })
    {
        SCOPED_TRACE (type);
        const auto reference = render (type, clean);
        const auto result = render (type, damaged);
        ASSERT_EQ (result.channel[0].size(), clean.size());
        EXPECT_TRUE (result.finite);

        // From 2.5 s after the last bad sample, in windows of half a second to the end of the take.
        for (int from = badTakeSample (lastBadSampleAt + 2.5); from + window <= (int) clean.size(); from += window)
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto expected = levelDbOver (reference.channel[ch], from, window);
                EXPECT_NEAR (levelDbOver (result.channel[ch], from, window), expected, 1.0)
                    << "channel " << ch << " from " << from / badTakeRate << " s";
            }
    }
}

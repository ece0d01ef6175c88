// Each module fed a NaN and an infinity directly, with no rack in front to mend them: what it
// puts out stays finite, and once its time constants have passed it sounds as on the clean take.

#include "modules/capro/CaproEngine.h"
#include "modules/denso/DensoEngine.h"
#include "rack/ModuleCatalog.h"
#include "tests/BadSampleTake.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

using namespace vyr_test;

namespace
{
constexpr int block = 512;

struct Rendered
{
    std::vector<float> channel[2];
    bool finite = true;
};

Rendered renderModule (const ModuleDescriptor& module, const std::vector<float>& input)
{
    std::unique_ptr<juce::AudioProcessor> p (module.createProcessor());
    p->setRateAndBufferSizeDetails (badTakeRate, block);
    p->prepareToPlay (badTakeRate, block);
    // Room for every bus; a side chain, where there is one, stays silent.
    const int channels = std::max ({ 2, p->getTotalNumInputChannels(), p->getTotalNumOutputChannels() });
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    Rendered out;
    for (size_t pos = 0; pos < input.size(); pos += block)
    {
        const int n = (int) std::min<size_t> (block, input.size() - pos);
        buffer.setSize (channels, n, false, false, true);
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input.data() + pos, n);
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                out.finite &= std::isfinite (buffer.getSample (ch, i));
                out.channel[ch].push_back (buffer.getSample (ch, i));
            }
    }
    p->releaseResources();
    return out;
}

int recoveredFrom() { return badTakeSample (lastBadSampleAt + 2.5); }

// From `from` on, each half second of each channel within 1 dB of the clean take.
void expectRecovered (const Rendered& result, const Rendered& reference, int from = recoveredFrom())
{
    const int window = badTakeSample (0.5);
    for (; from + window <= (int) reference.channel[0].size(); from += window)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto expected = levelDbOver (reference.channel[ch], from, window);
            EXPECT_NEAR (levelDbOver (result.channel[ch], from, window), expected, 1.0)
                << "channel " << ch << " from " << from / badTakeRate << " s";
        }
}
} // namespace

TEST (NonFiniteInput, EveryModuleCountsABadSampleAsSilenceAndRecovers)
{
    const auto clean = cleanTake();
    const auto damaged = damagedTake();
    for (const auto& module : ModuleCatalog::getDescriptors())
    {
        SCOPED_TRACE (module.type);
        const auto result = renderModule (module, damaged);
        EXPECT_TRUE (result.finite);
        expectRecovered (result, renderModule (module, clean));
    }
}

TEST (NonFiniteInput, EveryModuleRecoversFromASampleThatOverflowsItsState)
{
    // What comes out right at the huge samples may be out of range (the rack mends that); the
    // state must not keep it. Started afresh, the noise suppressor's tracker needs the time it
    // needs after a prepare (over 2.4 s before its rise limit applies): the take runs on twice.
    auto clean = cleanTake(), overflowing = overflowingTake();
    const auto again = cleanTake();
    clean.insert (clean.end(), again.begin(), again.end());
    overflowing.insert (overflowing.end(), again.begin(), again.end());
    for (const auto& module : ModuleCatalog::getDescriptors())
    {
        SCOPED_TRACE (module.type);
        expectRecovered (renderModule (module, overflowing), renderModule (module, clean), badTakeSample (lastBadSampleAt + 5.0));
    }
}

TEST (NonFiniteInput, TheLimitersLoudnessReadingRecovers)
{
    // The reading covers the last 3 s: 3.5 s after the bad samples it holds clean audio only.
    auto loudnessAfter = [] (std::vector<float> take)
    {
        mod_capro::CaproEngine engine;
        engine.prepare (badTakeRate, 1, block);
        for (size_t pos = 0; pos < take.size(); pos += block)
        {
            float* ch[] = { take.data() + pos };
            engine.process (ch, 1, (int) std::min<size_t> (block, take.size() - pos));
        }
        return engine.lufs.load();
    };
    const float clean = loudnessAfter (cleanTake());
    const float damaged = loudnessAfter (damagedTake());
    ASSERT_TRUE (std::isfinite (damaged));
    EXPECT_GT (clean, -40.0f);
    EXPECT_NEAR (damaged, clean, 0.1f);
}

TEST (NonFiniteInput, ACompressorKeyedByABadSideChainRecovers)
{
    // The side chain belongs to the host and is read, never written: its bad samples count as silence too.
    auto compress = [] (const std::vector<float>& key)
    {
        mod_denso::DensoEngine engine;
        engine.params.externalSidechain = true;
        engine.prepare (badTakeRate, 1, block);
        auto voice = cleanTake();
        for (size_t pos = 0; pos < voice.size(); pos += block)
        {
            float* ch[] = { voice.data() + pos };
            const float* sc[] = { key.data() + pos };
            engine.process (ch, 1, sc, 1, (int) std::min<size_t> (block, voice.size() - pos));
        }
        return voice;
    };
    const auto reference = compress (cleanTake());
    const auto result = compress (damagedTake());
    for (auto v : result)
        ASSERT_TRUE (std::isfinite (v));
    const int from = recoveredFrom(), length = (int) result.size() - from;
    const auto compressedDb = levelDbOver (reference, from, length);
    EXPECT_LT (compressedDb, levelDbOver (cleanTake(), from, length) - 3.0);
    EXPECT_NEAR (levelDbOver (result, from, length), compressedDb, 0.5);
}

// With each effect editor open and ticking between blocks, the audio thread still touches no
// heap: the meters and the duck scope's data reach the editors through the engines' atomics only.

#include "kit/ScaledEditor.h"
#include "modules/braxe/BraxeProcessor.h"
#include "modules/nebra/NebraProcessor.h"
#include "modules/replo/ReploProcessor.h"
#include "modules/twina/TwinaProcessor.h"
#include "tests/AllocationCounter.h"
#include "tests/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>

// Runs four effect processors over the same synthetic voice, block by block, and counts heap
// allocations made inside processBlock. The editor's timer callback runs by hand after each block,
// so both sides take turns on one thread and the result does not depend on timing.
TEST (EffectEditorAudio, ProcessBlockAllocatesNothingWhileTheEditorTicks)
{
    const std::function<juce::AudioProcessor*()> makers[] = {
        [] { return new mod_nebra::NebraProcessor(); }, [] { return new mod_replo::ReploProcessor(); },
        [] { return new mod_twina::TwinaProcessor(); }, [] { return new mod_braxe::BraxeProcessor(); } };

    const auto voice = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, 48000.0, 1.0), 48000.0, 0.4f);
    for (const auto& make : makers)
    {
        std::unique_ptr<juce::AudioProcessor> processor (make());
        processor->prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        auto* scaled = dynamic_cast<vyr::ScaledEditor*> (editor.get());
        ASSERT_NE (scaled, nullptr) << processor->getName();

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        std::size_t allocations = 0;
        // A remainder shorter than 512 samples is dropped, so the copy never reads past the end of
        // the voice.
        for (int b = 0; b + 512 <= (int) voice.size(); b += 512)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, voice.data() + b, 512);
            {
                // The counter lives only around processBlock; the editor's tick may allocate and
                // stays outside.
                const vyr_test::ScopedAllocationCounter counter;
                processor->processBlock (buffer, midi);
                allocations += counter.getCount();
            }
            scaled->runTimerOnce();
        }
        EXPECT_EQ (allocations, 0u) << processor->getName();
        // The processor must forget its active editor before that editor is destroyed.
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }
}

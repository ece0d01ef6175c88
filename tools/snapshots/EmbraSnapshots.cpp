// VYR-EMBRA's editor after a few seconds of a vocal with level jumps, compressing it, alone and embedded in the
// rack window, both themes: embra_<theme>.png, embra_rack_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/embra/EmbraProcessor.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
// About ten seconds of a sung vowel that jumps between quiet and loud every 1.6 s; `tick` runs
// after every third block (32 ms of audio), as the editor's timer would.
void feedVocal (juce::AudioProcessor& processor, const std::function<void()>& tick = {})
{
    const auto sung = vyr_test::glottalVowel (
        vyr_test::pitchContour ({ { 57.0, 0.0, 1.0 }, { 60.0, 0.0, 1.0 } }, 48000.0, 20.0), 48000.0, 0.5f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 900; ++b)
    {
        const float gain = (b / 150) % 2 == 0 ? 0.06f : 0.5f;
        for (int i = 0; i < 512; ++i)
        {
            const float v = gain * sung[(size_t) ((b * 512 + i) % (int) sung.size())];
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v);
        }
        processor.processBlock (buffer, midi);
        if (tick && b % 3 == 2)
            tick();
    }
}

bool renderEmbra (const juce::File& folder)
{
    bool ok = true;
    for (const bool light : { false, true })
    {
        const juce::String theme = light ? "light" : "dark";
        vyr::lightTheme = light;

        {
            mod_embra::EmbraProcessor embra;
            embra.setCurrentProgram (1);
            embra.prepareToPlay (48000.0, 512);
            std::unique_ptr<juce::AudioProcessorEditor> editor (embra.createEditorIfNeeded());
            auto& scaled = dynamic_cast<vyr::ScaledEditor&> (*editor);
            feedVocal (embra, [&scaled] { scaled.runTimerOnce(); });
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("embra_" + theme + ".png"));
            embra.editorBeingDeleted (editor.get());
        }

        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.addSlot ("MURLE");
            rack.addSlot ("EMBRA");
            rack.selectedSlot = 1;
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            rackEditor.runTimerOnce();
            feedVocal (rack, [&rackEditor, &rack]
                       {
                           rackEditor.runTimerOnce();
                           // The embedded editor's own tick, as its timer would run it.
                           const auto slots = rack.getSlots();
                           if (auto* module = slots.size() > 1 ? dynamic_cast<vyr::ScaledEditor*> (slots[1]->processor->getActiveEditor()) : nullptr)
                               module->runTimerOnce();
                       });
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("embra_rack_" + theme + ".png"));
            rack.editorBeingDeleted (editor.get());
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("embra", renderEmbra);
} // namespace

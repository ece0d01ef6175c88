// The key finder's window after a chord take in G major, searching (1.5 s heard) and locked (14 s),
// alone and in the rack window, both themes: toniq_<state>_<theme>.png, toniq_rack_<state>_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/toniq/ToniqEditor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "tests/modules/toniq/ToniqSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
// The take in 1600-sample pieces (one 33 ms editor tick each).
struct ChordTake
{
    ChordTake()
        : take (toniq_test::chordTake ({ { 7, false }, { 0, false }, { 2, false }, { 4, true } }, 16.0, 48000.0))
    {
    }

    void next (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float v = take[position];
            block.setSample (0, i, v);
            block.setSample (1, i, v);
            position = (position + 1) % take.size();
        }
    }

    std::vector<float> take;
    size_t position = 0;
};

/** Plays `seconds` of the take through the processor, ticking the editor after every piece. */
void play (juce::AudioProcessor& processor, vyr::ScaledEditor& editor, std::function<vyr::ScaledEditor*()> module, double seconds)
{
    ChordTake take;
    juce::AudioBuffer<float> block (2, 1600);
    juce::MidiBuffer midi;
    for (int tick = 0; tick < (int) (seconds * 30.0); ++tick)
    {
        take.next (block);
        processor.processBlock (block, midi);
        editor.runTimerOnce();
        if (auto* shown = module ? module() : nullptr)
            shown->runTimerOnce();
    }
}

bool renderToniq (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    bool ok = true;

    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        vyr::saveTheme();
        const juce::String theme = light ? "light" : "dark";

        for (const bool locked : { false, true })
        {
            const juce::String state = locked ? "locked" : "listening";
            const double seconds = locked ? 14.0 : 1.5;

            {
                mod_toniq::ToniqProcessor processor;
                processor.prepareToPlay (48000.0, 1600);
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                play (processor, dynamic_cast<vyr::ScaledEditor&> (*editor), {}, seconds);
                ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                                folder.getChildFile ("toniq_" + state + "_" + theme + ".png"));
                processor.editorBeingDeleted (editor.get());
            }

            {
                vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
                RackProcessor rack;
                rack.prepareToPlay (48000.0, 1600);
                rack.addSlot ("TONIQ");
                rack.addSlot ("INTONAPRO");
                rack.selectedSlot = 0;
                std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
                const auto module = [&rack]() -> vyr::ScaledEditor*
                {
                    const auto slots = rack.getSlots();
                    return slots.empty() ? nullptr : dynamic_cast<vyr::ScaledEditor*> (slots[0]->processor->getActiveEditor());
                };
                play (rack, dynamic_cast<vyr::ScaledEditor&> (*editor), module, seconds);
                ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                                folder.getChildFile ("toniq_rack_" + state + "_" + theme + ".png"));
                rack.editorBeingDeleted (editor.get());
            }
        }
    }

    vyr::lightTheme = false;
    vyr::saveTheme();
    return ok;
}

const vyr::snapshots::Registration registration ("toniq", renderToniq);
} // namespace

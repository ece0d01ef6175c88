// The limiter's editor while it limits a loud vocal, alone and in the rack window, both themes:
// capro_<theme>.png, capro_rack_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/capro/CaproEditor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "tests/modules/capro/CaproTestHelpers.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
// A sung phrase driven into the limiter, 1600 samples (one 33 ms tick) per call.
struct LoudVocal
{
    LoudVocal() : voice (capro_test::sungPhrase (48000.0, 8.0, 0.9f)) {}

    void next (juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float v = voice[position];
            block.setSample (0, i, v);
            block.setSample (1, i, v * 0.9f);
            position = (position + 1) % voice.size();
        }
    }

    std::vector<float> voice;
    size_t position = 0;
};

void setParam (juce::AudioProcessor& p, const char* id, float plain)
{
    if (auto* module = dynamic_cast<mod_capro::CaproProcessor*> (&p))
        vyr::setParameterPlainValue (*module->parameters.getParameter (id), plain);
}

bool renderCapro (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    bool ok = true;

    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        vyr::saveTheme();

        // Alone: "Trap Master Loud" on a loud vocal, about 7 s of history.
        {
            mod_capro::CaproProcessor processor;
            processor.setCurrentProgram (5);
            processor.prepareToPlay (48000.0, 512);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& capro = dynamic_cast<mod_capro::CaproEditor&> (*editor);
            LoudVocal vocal;
            juce::AudioBuffer<float> block (2, 1600);
            juce::MidiBuffer midi;
            for (int tick = 0; tick < 220; ++tick)
            {
                vocal.next (block);
                processor.processBlock (block, midi);
                capro.runTimerOnce();
            }
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile (juce::String ("capro_") + (light ? "light" : "dark") + ".png"));
            processor.editorBeingDeleted (editor.get());
        }

        // In the rack: a chain with the limiter selected, in MIX at -8 dB.
        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.addSlot ("LISSO");
            rack.addSlot ("CAPRO");
            rack.selectedSlot = 1;
            if (auto slots = rack.getSlots(); slots.size() > 1)
            {
                setParam (*slots[1]->processor, "mode", 1.0f);
                setParam (*slots[1]->processor, "threshold", -8.0f);
            }
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<vyr::ScaledEditor&> (*editor);
            LoudVocal vocal;
            juce::AudioBuffer<float> block (2, 1600);
            juce::MidiBuffer midi;
            for (int tick = 0; tick < 150; ++tick)
            {
                vocal.next (block);
                rack.processBlock (block, midi);
                rackEditor.runTimerOnce();
                if (auto* module = rack.getSlots().size() > 1 ? rack.getSlots()[1]->processor->getActiveEditor() : nullptr)
                    if (auto* capro = dynamic_cast<vyr::ScaledEditor*> (module))
                        capro->runTimerOnce();
            }
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile (juce::String ("capro_rack_") + (light ? "light" : "dark") + ".png"));
            rack.editorBeingDeleted (editor.get());
        }
    }

    vyr::lightTheme = false;
    vyr::saveTheme();
    return ok;
}

const vyr::snapshots::Registration registration ("capro", renderCapro);
} // namespace

// The shifter's editor on a sung vowel, alone and in the rack window, both themes:
// varion_<scene>_<theme>.png and rack_varion_<theme>.png.

#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/varion/VarionEditor.h"
#include "modules/varion/VarionProcessor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::vector<float> vocal()
{
    const auto contour = vyr_test::pitchContour ({ { 57.0, 0.0, 0.8 }, { 60.0, 0.0, 0.8 }, { 64.0, 0.0, 1.4 } }, rate, 25.0);
    return vyr_test::glottalVowel (contour, rate, 0.45f);
}

template <typename Process, typename Tick>
void play (Process&& process, Tick&& tick)
{
    const auto v = vocal();
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int sinceTick = 0;
    for (size_t start = 0; start + block <= v.size(); start += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, v.data() + start, block);
        process (buffer, midi);
        sinceTick += block;
        if (sinceTick >= 1584)
        {
            sinceTick -= 1584;
            tick();
        }
    }
}

bool renderAlone (const juce::File& folder)
{
    struct Scene { const char* name; void (*setup) (mod_varion::VarionProcessor&); };
    const Scene scenes[] = {
        { "default", [] (mod_varion::VarionProcessor&) {} },
        { "kid", [] (mod_varion::VarionProcessor& p) { p.applyCharacter (1); } },
        { "demon", [] (mod_varion::VarionProcessor& p) { p.setCurrentProgram (3); } },
        { "octaver", [] (mod_varion::VarionProcessor& p) { p.setCurrentProgram (15); } },
        { "harmony", [] (mod_varion::VarionProcessor& p) { p.setCurrentProgram (12); vyr::setParameterPlainValue (*p.parameters.getParameter ("link"), 1.0f); } },
    };

    bool ok = true;
    for (const auto& scene : scenes)
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            vyr::getWindowFile (vyr::vyr_varion::kit()).deleteFile();
            mod_varion::VarionProcessor processor;
            scene.setup (processor);
            processor.prepareToPlay (rate, block);
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
            auto& e = dynamic_cast<vyr::ScaledEditor&> (*editor);
            play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                  [&] { e.runTimerOnce(); });

            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile (juce::String ("varion_") + scene.name + "_" + (light ? "light" : "dark") + ".png"));
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    vyr::lightTheme = false;
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    // Keep the update check off the network: nothing listens on the discard port.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        rack.addSlot ("NIMBRA");
        rack.addSlot ("VARION");
        rack.setChainName ("Shift test");
        rack.selectedSlot = 1;
        if (auto* varion = dynamic_cast<mod_varion::VarionProcessor*> (rack.getSlots()[1]->processor.get()))
            varion->applyCharacter (6);

        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
        rackEditor.runTimerOnce();
        play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
              [&]
              {
                  rackEditor.runTimerOnce();
                  if (auto* module = dynamic_cast<vyr::ScaledEditor*> (rackEditor.getRackContent().getModuleEditor()))
                      module->runTimerOnce();
              });

        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile (juce::String ("rack_varion_") + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("varion", renderAlone);
const vyr::snapshots::Registration inRack ("varion_rack", renderInRack);
} // namespace

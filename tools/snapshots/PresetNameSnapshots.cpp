// Every module whose editor has a preset box, set to its longest factory preset name: alone in both
// themes (<type>_longpreset_<theme>.png, lower-case type) and selected in the rack window
// (<type>_longpreset_rack_dark.png). No audio: a second of silence runs while the editor is open,
// as a host runs the prepared module, so what the engines publish per block (a doubler's clone
// readouts, a gate's state) has settled; then the editor's timer runs once.

#include "kit/PresetBox.h"
#include "kit/SharedGfx.h"
#include "rack/ModuleCatalog.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

// The modules whose editors carry the kit's preset box (the tuners draw their own windows).
constexpr const char* withPresetBox[] = { "MURLE", "CARVO", "EMBRA", "DENSO", "CAPRO", "BRAXE", "LISSO",
                                          "LEVRA", "NIMBRA", "TWINA", "REPLO", "NEBRA", "VARION", "TONIQ" };

/** The program whose name is widest in the preset box's font. */
int longestProgram (juce::AudioProcessor& processor)
{
    const auto font = vyr::kitFont (12.0f, 0);
    int best = 0;
    for (int i = 1; i < processor.getNumPrograms(); ++i)
        if (vyr::glyphRunWidth (font, processor.getProgramName (i)) > vyr::glyphRunWidth (font, processor.getProgramName (best)))
            best = i;
    return best;
}

/** A second of silence through the processor (its editor open), as a host runs a prepared module. */
void playSilence (juce::AudioProcessor& processor)
{
    static const std::vector<float> silence ((size_t) rate, 0.0f);
    play (silence, [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); }, [] {});
}

bool renderLongPresetNames (const juce::File& folder)
{
    prepareMakerFolder();
    bool ok = true;
    for (const auto* type : withPresetBox)
    {
        const auto* entry = ModuleCatalog::findByType (type);
        if (entry == nullptr)
            return false;
        const auto stem = juce::String (type).toLowerCase() + "_longpreset_";

        for (const bool light : { false, true })
        {
            useTheme (light);
            std::unique_ptr<juce::AudioProcessor> processor (entry->createProcessor());
            processor->setCurrentProgram (longestProgram (*processor));
            processor->prepareToPlay (rate, block);
            ok &= snapEditor<juce::AudioProcessorEditor> (*processor, folder.getChildFile (stem + themeName (light) + ".png"),
                                                          [&] (juce::AudioProcessorEditor& e)
                                                          {
                                                              playSilence (*processor);
                                                              runTimerOnce (&e);
                                                          });
        }

        useTheme (false);
        vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        rack.getChain().addSlot (type);
        auto& module = *rack.getChain().getSlots().front()->processor;
        module.setCurrentProgram (longestProgram (module));
        rack.getChain().selectSlot (0);
        ok &= snapEditor<RackEditor> (rack, folder.getChildFile (stem + "rack_dark.png"),
                                      [&] (RackEditor& editor)
                                      {
                                          for (int i = 0; i < 4; ++i)
                                              editor.runTimerOnce();
                                          playSilence (rack);
                                          tickRack (editor);
                                      });
    }
    restoreDarkTheme();
    return ok;
}

const Registration registration ("longpreset", renderLongPresetNames);
} // namespace

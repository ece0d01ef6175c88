#pragma once

// Renders an effect module's editor on a phrased vocal, alone at several widths and embedded in
// the rack window, in both themes: <name>_<scene>_<theme>[_<width>].png and <name>_rack_<theme>.png.

#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace vyr::snapshots::effects
{
// The effect snapshot files name the shared scaffolding through this namespace.
using namespace vyr::snapshots;

/** Four seconds of a sung "ah" at 220 Hz in phrases of 0.6 s with 0.3 s rests, so a ducker
    closes on the voice and opens in the rests. */
inline std::vector<float> phrasedVocal()
{
    const auto n = (int) (rate * 4.0);
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 4.0), rate, 0.4f);
    v.resize ((size_t) n, 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        if ((i % (size_t) (rate * 0.9)) >= (size_t) (rate * 0.6))
            v[i] = 0.0f;
    return v;
}

/** Every scene in both themes at the design width; the first scene also at 660 and 1760. */
template <typename Processor>
bool renderAlone (const juce::File& folder, const juce::String& prefix, vyr::KitInstance& kit,
                  const std::vector<Scene<Processor>>& scenes)
{
    const auto v = phrasedVocal();
    bool ok = true;
    for (size_t k = 0; k < scenes.size(); ++k)
        for (const bool light : { false, true })
            for (const int width : { 1100, 660, 1760 })
            {
                if (k > 0 && width != 1100)
                    continue;
                useTheme (light);
                vyr::getWindowFile (kit).replaceWithText (juce::String (width));
                Processor processor;
                if (scenes[k].setup)
                    scenes[k].setup (processor);
                processor.prepareToPlay (rate, block);
                const auto name = prefix + "_" + scenes[k].name + "_" + themeName (light)
                                  + (width != 1100 ? "_" + juce::String (width) : juce::String()) + ".png";
                ok &= snapEditor (processor, folder.getChildFile (name), [&] (vyr::ScaledEditor& e) { playInto (v, processor, e); });
            }
    vyr::getWindowFile (kit).deleteFile();
    restoreDarkTheme();
    return ok;
}

/** The rack window with a chain of CARVO and the module, the module selected, on the vocal. */
inline bool renderInRack (const juce::File& folder, const juce::String& prefix, const juce::String& type)
{
    return renderRack (folder, prefix + "_rack_", [&] (RackProcessor& rack, bool)
                       {
                           rack.getChain().addSlot ("CARVO");
                           rack.getChain().addSlot (type);
                           rack.getChain().selectSlot (1);
                       },
                       phrasedVocal());
}
/** Both renders of an effect module: "<prefix>" alone (renderAlone with the scenes) and
    "<prefix>_rack" in the rack window (renderInRack with the catalog type). */
template <typename Processor>
struct EffectRegistration
{
    EffectRegistration (const juce::String& prefix, const juce::String& type, vyr::KitInstance& (*kit)(),
                        std::vector<Scene<Processor>> scenes)
        : alone (prefix, [=] (const juce::File& folder) { return renderAlone (folder, prefix, kit(), scenes); }),
          inRack (prefix + "_rack", [=] (const juce::File& folder) { return renderInRack (folder, prefix, type); })
    {
    }

    Registration alone, inRack;
};
} // namespace vyr::snapshots::effects

// The air enhancer's editor on a sung vowel with breath noise, alone and in the rack window,
// both themes: nimbra_<state>_<theme>.png and rack_nimbra_<theme>.png.

#include "modules/nimbra/NimbraEditor.h"
#include "modules/nimbra/NimbraProcessor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;
using mod_nimbra::NimbraProcessor;

// Three seconds of a sung "ah" at 220 Hz with a little hiss, in phrases.
std::vector<float> vocal()
{
    const auto n = (int) (rate * 3.0);
    auto v = vyr_test::glottalVowel (vyr_test::steadyPitch (220.0, rate, 3.0), rate, 0.4f);
    const auto hiss = vyr_test::whiteNoise (n, 0.004f, 11);
    v.resize ((size_t) n, 0.0f);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = ((i / (size_t) (rate * 0.6)) % 3 == 2 ? 0.0f : v[i]) + hiss[i];
    return v;
}

bool renderAlone (const juce::File& folder)
{
    const std::vector<Scene<NimbraProcessor>> scenes {
        { "default", {} },
        { "wide", [] (NimbraProcessor& p) { p.setCurrentProgram (7); setPlain (p, "silk", 0.0f); } },
        { "cleanoff", [] (NimbraProcessor& p) { p.setCurrentProgram (9); setPlain (p, "clean", 0.0f); setPlain (p, "presence", 0.0f); } },
        { "bypassed", [] (NimbraProcessor& p) { setPlain (p, "bypass", 1.0f); } },
    };
    auto ok = renderScenes (folder, "nimbra", vyr::vyr_nimbra::kit(), scenes, vocal());
    // One render at the smallest window width, to see the scaled text.
    ok &= renderIdleAtWidth<NimbraProcessor> (folder.getChildFile ("nimbra_default_dark_660.png"), vyr::vyr_nimbra::kit(), 660);
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    return renderRack (folder, "rack_nimbra_", [] (RackProcessor& rack, bool)
                       {
                           rack.getChain().addSlot ("MURLE");
                           rack.getChain().addSlot ("NIMBRA");
                           rack.getChain().setChainName ("Air test");
                           rack.getChain().selectSlot (1);
                       },
                       vocal());
}

const Registration alone ("nimbra", renderAlone);
const Registration inRack ("nimbra_rack", renderInRack);
} // namespace

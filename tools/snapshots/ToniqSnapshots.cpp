// The key finder's window after a chord take in G major, searching (1.5 s heard) and locked (14 s),
// alone and in the rack window, both themes: toniq_<state>_<theme>.png, toniq_rack_<state>_<theme>.png.

#include "modules/toniq/ToniqEditor.h"
#include "tests/modules/toniq/ToniqSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;

/** Plays `seconds` of the take through the processor, ticking the editor after every 1600 samples. */
void playTake (const std::vector<float>& take, juce::AudioProcessor& processor, vyr::ScaledEditor& editor,
               std::function<vyr::ScaledEditor*()> module, double seconds)
{
    // At 48 kHz, 1600 samples last 1/30 s, so the piece count is seconds times 30: 1.5 s gives 45
    // pieces and 14 s gives 420. Each piece is followed by one hand-run timer tick, which keeps
    // the display in step with the audio instead of the wall clock.
    playPieces (take, (int) (seconds * 30.0), [&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                [&]
                {
                    editor.runTimerOnce();
                    // An empty `module` means `editor` is itself the module's window. In the rack
                    // the inner editor is looked up again on each tick, and a tick is skipped for
                    // it while the lookup gives null.
                    if (auto* shown = module ? module() : nullptr)
                        shown->runTimerOnce();
                });
}

bool renderToniq (const juce::File& folder)
{
    prepareMakerFolder();
    // The take is 16 s long, so the locked state's 14 s fit inside it.
    const auto take = toniq_test::chordTake ({ { 7, false }, { 0, false }, { 2, false }, { 4, true } }, 16.0, rate);
    bool ok = true;

    for (const bool light : { false, true })
    {
        useTheme (light);
        const juce::String theme = themeName (light);

        for (const bool locked : { false, true })
        {
            const juce::String state = locked ? "locked" : "listening";
            const double seconds = locked ? 14.0 : 1.5;

            {
                mod_toniq::ToniqProcessor processor;
                processor.prepareToPlay (48000.0, 1600);
                // `&=` does not short-circuit, so one failed picture still lets the others be
                // rendered, and the function then returns false.
                ok &= snapEditor (processor, folder.getChildFile ("toniq_" + state + "_" + theme + ".png"),
                                  [&] (vyr::ScaledEditor& e) { playTake (take, processor, e, {}, seconds); });
            }

            {
                // Removed before the rack is built, so that nothing stored in this file by an
                // earlier rack window can change the picture.
                vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
                RackProcessor rack;
                rack.prepareToPlay (48000.0, 1600);
                rack.getChain().addSlot ("TONIQ");
                rack.getChain().addSlot ("INTONAPRO");
                rack.getChain().selectSlot (0);
                // The slot read here must be the one TONIQ was added to, index 0. The cast also
                // gives null when no editor is open, which playTake accepts.
                const auto module = [&rack]() -> vyr::ScaledEditor*
                {
                    const auto slots = rack.getChain().getSlots();
                    return slots.empty() ? nullptr : dynamic_cast<vyr::ScaledEditor*> (slots[0]->processor->getActiveEditor());
                };
                ok &= snapEditor (rack, folder.getChildFile ("toniq_rack_" + state + "_" + theme + ".png"),
                                  [&] (vyr::ScaledEditor& e) { playTake (take, rack, e, module, seconds); });
            }
        }
    }

    // The loop ends on the light theme, so the dark one has to be put back.
    restoreDarkTheme();
    return ok;
}

const Registration registration ("toniq", renderToniq);
} // namespace

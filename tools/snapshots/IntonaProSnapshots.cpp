// The tuner's editor idle and after three seconds of a sung vowel gliding between two notes, both
// themes, at the design width and at the smallest and largest widths:
// intonapro_<idle|vowel>_<theme>_<width>.png; and the rack window with the tuner selected:
// rack_intonapro_<theme>.png.

#include "modules/common/TunerLook.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "modules/intonapro/VyrIntonaEditor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;
using mod_intonapro::VyrIntonaAudioProcessor;
using mod_intonapro::VyrIntonaAudioProcessorEditor;

// Three seconds of "ah": A3 slightly flat, then a glide up to C4 a little sharp.
std::vector<float> vocal()
{
    // MIDI note, cents and seconds again: 57 is A3, 20 cents flat for 1.4 s, and 60 is C4, 15
    // cents sharp for 1.7 s.
    auto hz = vyr_test::pitchContour ({ { 57.0, -20.0, 1.4 }, { 60.0, 15.0, 1.7 } }, rate, 20.0, 5.5, 0.0, 0.15);
    auto v = vyr_test::glottalVowel (hz, rate, 0.4f);
    // The contour lasts 1.4 + 1.7 = 3.1 s, so this cuts the last 0.1 s; a shorter vowel would be
    // padded with silence.
    v.resize ((size_t) (rate * 3.0), 0.0f);
    return v;
}

// Both renders reach the stored window size through this one function, so the file that is written
// is also the one that gets deleted.
juce::File windowFile()
{
    return mod_intonapro::getSettingsFolder().getChildFile ("window.txt");
}

// Writes 3 widths x 2 states x 2 themes = 12 images, each from a new processor. The sung ones
// differ from the idle ones only by the audio played; the parameters stay at their defaults.
bool renderAlone (const juce::File& folder)
{
    const auto v = vocal();
    bool ok = true;
    for (const int width : { 1180, 708, 1888 })
        for (const bool sung : { false, true })
            for (const bool light : { false, true })
            {
                // The theme flag is set and the stored theme deleted before the editor is opened,
                // so a choice saved earlier is no longer there to be read.
                mod_intonapro::lightTheme = light;
                mod_intonapro::getSettingsFolder().getChildFile ("theme.txt").deleteFile();
                // The file holds width and height separated by a space, with the height kept in
                // the 1180 : 720 ratio: 708 gives "708 432" and 1888 gives "1888 1152".
                windowFile().replaceWithText (juce::String (width) + " " + juce::String (juce::roundToInt (width * 720.0 / 1180.0)));
                VyrIntonaAudioProcessor processor;
                processor.setRateAndBufferSizeDetails (rate, block);
                processor.prepareToPlay (rate, block);
                const auto name = juce::String ("intonapro_") + (sung ? "vowel_" : "idle_") + themeName (light) + "_" + juce::String (width) + ".png";
                ok &= snapEditor<VyrIntonaAudioProcessorEditor> (processor, folder.getChildFile (name), [&] (VyrIntonaAudioProcessorEditor& e)
                                                                 {
                                                                     e.runTimerOnce();
                                                                     if (sung)
                                                                         playInto (v, processor, e);
                                                                 });
            }
    // Without this the size of the last pass, 1888 x 1152, and its light theme would carry over
    // into later renders.
    windowFile().deleteFile();
    mod_intonapro::lightTheme = false;
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    // Removes a size left by an earlier run before the rack opens the tuner's editor.
    windowFile().deleteFile();
    const auto ok = renderRack<VyrIntonaAudioProcessorEditor> (folder, "rack_intonapro_", [] (RackProcessor& rack, bool light)
                                                               {
                                                                   mod_intonapro::lightTheme = light;
                                                                   rack.getChain().addSlot ("MURLE");
                                                                   rack.getChain().addSlot ("INTONAPRO");
                                                                   rack.getChain().setChainName ("Tuner test");
                                                                   // Slots count from 0, so 1 is the tuner added after
                                                                   // MURLE. Adding a module ahead of it means changing
                                                                   // this index.
                                                                   rack.getChain().selectSlot (1);
                                                               },
                                                               vocal());
    mod_intonapro::lightTheme = false;
    return ok;
}

const Registration alone ("intonapro", renderAlone);
const Registration inRack ("intonapro_rack", renderInRack);
} // namespace

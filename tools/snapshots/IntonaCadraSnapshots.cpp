// The light tuner's window idle and while correcting a sung vowel, both themes, at the default,
// smallest and largest sizes: intonacadra_<idle|vowel>_<theme>_<size>.png (the vowel ones in
// Hard style with a formant shift); and the rack window with it selected: rack_intonacadra_<theme>.png.

#include "modules/intonacadra/CadraEditor.h"
#include "modules/intonacadra/CadraLook.h"
#include "modules/intonacadra/CadraProcessor.h"
#include "tests/TestSignals.h"
#include "tools/snapshots/SnapshotSupport.h"

namespace
{
using namespace vyr::snapshots;
using mod_intonacadra::VyrIntonaAudioProcessor;
using mod_intonacadra::VyrIntonaCadraEditor;

// Three seconds of "ah" in D major, detuned: D4 sharp, then a glide to F#4 a little flat.
std::vector<float> vocal()
{
    // Each entry reads as a MIDI note, an offset in cents and a length in seconds: 62 is D4, 30
    // cents sharp for 1.4 s, and 66 is F#4, 20 cents flat for 1.6 s, which adds up to the 3 s
    // take.
    auto hz = vyr_test::pitchContour ({ { 62.0, 30.0, 1.4 }, { 66.0, -20.0, 1.6 } }, rate, 15.0, 5.5, 0.0, 0.12);
    return vyr_test::glottalVowel (hz, rate, 0.4f);
}

// Takes the value in the parameter's own units and normalises it, because JUCE hosts set
// parameters in the range 0 to 1. The id must name an existing parameter, since the pointer is
// used as it comes.
void setPlain (juce::AudioProcessorValueTreeState& parameters, const char* id, float plain)
{
    auto* p = parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

// Key and scale are handed over through handlePendingChanges() before style, formant and mix are
// set; keep that order. Both renders call this, so the window looks alike alone and in the rack.
void setUpForSinging (VyrIntonaAudioProcessor& tuner)
{
    setPlain (tuner.parameters, "key", 2.0f);
    setPlain (tuner.parameters, "scale", 1.0f);
    tuner.handlePendingChanges();
    setPlain (tuner.parameters, "style", 1.0f);
    setPlain (tuner.parameters, "formant", 12.0f);
    setPlain (tuner.parameters, "mix", 85.0f);
}

// Writes 3 sizes x 2 states x 2 themes = 12 images, with a fresh processor for each so nothing
// sung carries over. A failed image clears ok but doesn't stop the others.
bool renderAlone (const juce::File& folder)
{
    const auto windowFile = VyrIntonaCadraEditor::getWindowFile();
    const auto v = vocal();
    bool ok = true;
    for (const int size : { 640, 480, 1200 })
        for (const bool sung : { false, true })
            for (const bool light : { false, true })
            {
                mod_intonacadra::lightTheme = light;
                mod_intonacadra::getSettingsFolder().getChildFile ("theme.txt").deleteFile();
                // The size is not passed to snapEditor, it only goes into this file, so it has to
                // be written before the editor is opened.
                windowFile.replaceWithText (juce::String (size));
                VyrIntonaAudioProcessor processor;
                // prepareToPlay alone doesn't update what getSampleRate() and getBlockSize()
                // return, so the details are set first.
                processor.setRateAndBufferSizeDetails (rate, block);
                processor.prepareToPlay (rate, block);
                if (sung)
                    setUpForSinging (processor);
                const auto name = juce::String ("intonacadra_") + (sung ? "vowel_" : "idle_") + themeName (light) + "_" + juce::String (size) + ".png";
                ok &= snapEditor<VyrIntonaCadraEditor> (processor, folder.getChildFile (name), [&] (VyrIntonaCadraEditor& e)
                                                        {
                                                            e.runTimerOnce();
                                                            if (sung)
                                                                playInto (v, processor, e);
                                                        });
            }
    // The last pass leaves size 1200 and the light theme behind; both are cleared so that later
    // renders don't inherit them.
    windowFile.deleteFile();
    mod_intonacadra::lightTheme = false;
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    VyrIntonaCadraEditor::getWindowFile().deleteFile();
    const auto ok = renderRack<VyrIntonaCadraEditor> (folder, "rack_intonacadra_", [] (RackProcessor& rack, bool light)
                                                      {
                                                          // The tuner has a theme flag in its own namespace,
                                                          // so the theme renderRack passes in is copied to it
                                                          // here.
                                                          mod_intonacadra::lightTheme = light;
                                                          rack.getChain().addSlot ("MURLE");
                                                          rack.getChain().addSlot ("INTONACADRA");
                                                          rack.getChain().setChainName ("Light tuner test");
                                                          rack.getChain().selectSlot (1);
                                                          // The slots hold base-class pointers. If slot 1 held
                                                          // another type the cast would give null and the
                                                          // tuner would keep its default settings.
                                                          if (auto* tuner = dynamic_cast<VyrIntonaAudioProcessor*> (rack.getChain().getSlots()[1]->processor.get()))
                                                              setUpForSinging (*tuner);
                                                      },
                                                      vocal());
    mod_intonacadra::lightTheme = false;
    return ok;
}

const Registration alone ("intonacadra", renderAlone);
const Registration inRack ("intonacadra_rack", renderInRack);
} // namespace

// The light tuner's window idle and while correcting a sung vowel, both themes, at the default,
// smallest and largest sizes: intonacadra_<idle|vowel>_<theme>_<size>.png (the vowel ones in
// Hard style with a formant shift); and the rack window with it selected: rack_intonacadra_<theme>.png.

#include "kit/Theme.h"
#include "modules/intonacadra/CadraEditor.h"
#include "modules/intonacadra/CadraLook.h"
#include "modules/intonacadra/CadraProcessor.h"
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

// Three seconds of "ah" in D major, detuned: D4 sharp, then a glide to F#4 a little flat.
std::vector<float> vocal()
{
    auto hz = vyr_test::pitchContour ({ { 62.0, 30.0, 1.4 }, { 66.0, -20.0, 1.6 } }, rate, 15.0, 5.5, 0.0, 0.12);
    return vyr_test::glottalVowel (hz, rate, 0.4f);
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

void setPlain (juce::AudioProcessorValueTreeState& parameters, const char* id, float plain)
{
    auto* p = parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plain));
}

void setUpForSinging (mod_intonacadra::VyrIntonaAudioProcessor& tuner)
{
    setPlain (tuner.parameters, "key", 2.0f);
    setPlain (tuner.parameters, "scale", 1.0f);
    tuner.handleUpdateNowIfNeeded();
    setPlain (tuner.parameters, "style", 1.0f);
    setPlain (tuner.parameters, "formant", 12.0f);
    setPlain (tuner.parameters, "mix", 85.0f);
}

bool renderAlone (const juce::File& folder)
{
    const auto windowFile = mod_intonacadra::VyrIntonaCadraEditor::getWindowFile();
    bool ok = true;
    for (const int size : { 640, 480, 1200 })
        for (const bool sung : { false, true })
            for (const bool light : { false, true })
            {
                mod_intonacadra::lightTheme = light;
                mod_intonacadra::getSettingsFolder().getChildFile ("theme.txt").deleteFile();
                windowFile.replaceWithText (juce::String (size));
                mod_intonacadra::VyrIntonaAudioProcessor processor;
                processor.setRateAndBufferSizeDetails (rate, block);
                processor.prepareToPlay (rate, block);
                if (sung)
                    setUpForSinging (processor);
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                auto& e = dynamic_cast<mod_intonacadra::VyrIntonaCadraEditor&> (*editor);
                e.runTimerOnce();
                if (sung)
                    play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); }, [&] { e.runTimerOnce(); });
                const auto name = juce::String ("intonacadra_") + (sung ? "vowel_" : "idle_") + (light ? "light_" : "dark_") + juce::String (size) + ".png";
                ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), folder.getChildFile (name));
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
    windowFile.deleteFile();
    mod_intonacadra::lightTheme = false;
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    mod_intonacadra::VyrIntonaCadraEditor::getWindowFile().deleteFile();

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        mod_intonacadra::lightTheme = light;
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        rack.addSlot ("MURLE");
        rack.addSlot ("INTONACADRA");
        rack.setChainName ("Light tuner test");
        rack.selectedSlot = 1;
        if (auto* tuner = dynamic_cast<mod_intonacadra::VyrIntonaAudioProcessor*> (rack.getSlots()[1]->processor.get()))
            setUpForSinging (*tuner);

        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
        rackEditor.runTimerOnce();
        play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
              [&]
              {
                  rackEditor.runTimerOnce();
                  if (auto* module = dynamic_cast<mod_intonacadra::VyrIntonaCadraEditor*> (rackEditor.getRackContent().getModuleEditor()))
                      module->runTimerOnce();
              });
        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile (juce::String ("rack_intonacadra_") + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    mod_intonacadra::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("intonacadra", renderAlone);
const vyr::snapshots::Registration inRack ("intonacadra_rack", renderInRack);
} // namespace

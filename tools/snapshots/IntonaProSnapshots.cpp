// The tuner's editor idle and after three seconds of a sung vowel gliding between two notes, both
// themes, at the design width and at the smallest and largest widths:
// intonapro_<idle|vowel>_<theme>_<width>.png; and the rack window with the tuner selected:
// rack_intonapro_<theme>.png.

#include "kit/Theme.h"
#include "modules/intonapro/TunerLook.h"
#include "modules/intonapro/VyrIntonaAudioProcessor.h"
#include "modules/intonapro/VyrIntonaEditor.h"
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

// Three seconds of "ah": A3 slightly flat, then a glide up to C4 a little sharp.
std::vector<float> vocal()
{
    auto hz = vyr_test::pitchContour ({ { 57.0, -20.0, 1.4 }, { 60.0, 15.0, 1.7 } }, rate, 20.0, 5.5, 0.0, 0.15);
    auto v = vyr_test::glottalVowel (hz, rate, 0.4f);
    v.resize ((size_t) (rate * 3.0), 0.0f);
    return v;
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

juce::File windowFile()
{
    return mod_intonapro::getSettingsFolder().getChildFile ("window.txt");
}

bool renderAlone (const juce::File& folder)
{
    bool ok = true;
    for (const int width : { 1180, 708, 1888 })
        for (const bool sung : { false, true })
            for (const bool light : { false, true })
            {
                mod_intonapro::lightTheme = light;
                mod_intonapro::getSettingsFolder().getChildFile ("theme.txt").deleteFile();
                windowFile().replaceWithText (juce::String (width) + " " + juce::String (juce::roundToInt (width * 720.0 / 1180.0)));
                mod_intonapro::VyrIntonaAudioProcessor processor;
                processor.setRateAndBufferSizeDetails (rate, block);
                processor.prepareToPlay (rate, block);
                std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
                auto& e = dynamic_cast<mod_intonapro::VyrIntonaAudioProcessorEditor&> (*editor);
                e.runTimerOnce();
                if (sung)
                    play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { processor.processBlock (b, m); },
                          [&] { e.runTimerOnce(); });
                const auto name = juce::String ("intonapro_") + (sung ? "vowel_" : "idle_") + (light ? "light_" : "dark_") + juce::String (width) + ".png";
                ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), folder.getChildFile (name));
                processor.editorBeingDeleted (editor.get());
                editor.reset();
            }
    windowFile().deleteFile();
    mod_intonapro::lightTheme = false;
    return ok;
}

bool renderInRack (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    windowFile().deleteFile();

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        mod_intonapro::lightTheme = light;
        RackProcessor rack;
        rack.prepareToPlay (rate, block);
        rack.addSlot ("MURLE");
        rack.addSlot ("INTONAPRO");
        rack.setChainName ("Tuner test");
        rack.selectedSlot = 1;

        std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
        auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
        rackEditor.runTimerOnce();
        play ([&] (juce::AudioBuffer<float>& b, juce::MidiBuffer& m) { rack.processBlock (b, m); },
              [&]
              {
                  rackEditor.runTimerOnce();
                  if (auto* module = dynamic_cast<mod_intonapro::VyrIntonaAudioProcessorEditor*> (rackEditor.getRackContent().getModuleEditor()))
                      module->runTimerOnce();
              });
        ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                        folder.getChildFile (juce::String ("rack_intonapro_") + (light ? "light" : "dark") + ".png"));
        rack.editorBeingDeleted (editor.get());
        editor.reset();
    }
    vyr::lightTheme = false;
    mod_intonapro::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration alone ("intonapro", renderAlone);
const vyr::snapshots::Registration inRack ("intonapro_rack", renderInRack);
} // namespace

// The equaliser's editor alone and embedded in the rack window, both themes:
// carvo_<scene>_<theme>.png.

#include "kit/Kit.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo_editor/CarvoEditor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "tools/snapshots/SnapshotRegistry.h"

#include <cmath>

namespace
{
using namespace mod_carvo;

void setPlain (CarvoProcessor& eq, const juce::String& id, float v)
{
    if (auto* p = eq.parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (v));
}

// A buzzy "ah": a sawtooth at 196 Hz through three formant resonators, 0.5 s at a time.
std::vector<float> vowel (int numSamples, double fs, int offset)
{
    std::vector<float> out ((size_t) numSamples);
    const double formants[][2] { { 700.0, 110.0 }, { 1220.0, 120.0 }, { 2600.0, 160.0 } };
    double state[3][2] {};
    for (int n = 0; n < numSamples; ++n)
    {
        const double t = (n + offset) / fs;
        const double saw = 2.0 * (t * 196.0 - std::floor (t * 196.0)) - 1.0;
        double y = 0.0;
        for (int f = 0; f < 3; ++f)
        {
            const double r = std::exp (-juce::MathConstants<double>::pi * formants[f][1] / fs);
            const double c = 2.0 * r * std::cos (2.0 * juce::MathConstants<double>::pi * formants[f][0] / fs);
            const double v = (1.0 - r) * saw + c * state[f][0] - r * r * state[f][1];
            state[f][1] = state[f][0];
            state[f][0] = v;
            y += v;
        }
        out[(size_t) n] = (float) (0.25 * y);
    }
    return out;
}

void playAndTick (CarvoProcessor& eq, CarvoEditor& editor, double seconds)
{
    eq.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int offset = 0;
    const int blocks = (int) (seconds * 48000.0 / 512.0);
    for (int b = 0; b < blocks; ++b)
    {
        const auto x = vowel (512, 48000.0, offset);
        offset += 512;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, x.data(), 512);
        eq.processBlock (buffer, midi);
        if (b % 3 == 0)
            editor.runTimerOnce();
    }
    editor.runTimerOnce();
}

// Six bands shaping a vocal: a low cut, a dynamic mud cut, a presence bell, a bypassed notch,
// a soloed air shelf and a side-only de-harsh bell.
void shapeVocal (CarvoProcessor& eq)
{
    struct B { int type; float freq, gain, q; int slope; };
    const B bands[] { { lowCut, 90.0f, 0.0f, 0.71f, 3 }, { bell, 320.0f, -4.0f, 1.4f, 1 }, { bell, 3200.0f, 3.5f, 1.2f, 1 },
                      { notch, 5200.0f, 0.0f, 8.0f, 1 }, { highShelf, 11000.0f, 4.0f, 0.71f, 1 }, { bell, 7000.0f, -2.5f, 2.0f, 1 } };
    for (int i = 0; i < 6; ++i)
    {
        const auto id = [i] (const char* s) { return bandParamId (i, s); };
        setPlain (eq, id ("type"), (float) bands[i].type);
        setPlain (eq, id ("freq"), bands[i].freq);
        setPlain (eq, id ("gain"), bands[i].gain);
        setPlain (eq, id ("q"), bands[i].q);
        setPlain (eq, id ("slope"), (float) bands[i].slope);
        setPlain (eq, id ("on"), 1.0f);
    }
    setPlain (eq, bandParamId (1, "dyn"), 1.0f);
    setPlain (eq, bandParamId (1, "drng"), -5.0f);
    setPlain (eq, bandParamId (3, "byp"), 1.0f);
    setPlain (eq, bandParamId (4, "solo"), 1.0f);
    setPlain (eq, bandParamId (5, "st"), 4.0f);
}

bool write (juce::AudioProcessorEditor& editor, const juce::File& file)
{
    return vyr::snapshots::writePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f), file);
}

bool renderCarvo (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    vyr::getWindowFile (vyr::vyr_carvo::kit()).deleteFile();

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        const juce::String theme = light ? "light" : "dark";
        {
            // The empty EQ with its hints.
            CarvoProcessor eq;
            std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
            editor->setSize (1100, 700);
            ok &= write (*editor, folder.getChildFile ("carvo_empty_" + theme + ".png"));
            eq.editorBeingDeleted (editor.get());
        }
        {
            // A vocal-shaped EQ over a rendered vowel, the dynamic band selected; then the info
            // box of the air shelf near the right edge; then the three widths.
            CarvoProcessor eq;
            shapeVocal (eq);
            std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
            auto& carvo = dynamic_cast<CarvoEditor&> (*editor);
            editor->setSize (1100, 700);
            carvo.getCarvoContent().selectBand (1);
            playAndTick (eq, carvo, 1.5);
            ok &= write (*editor, folder.getChildFile ("carvo_vocal_" + theme + ".png"));

            auto& screen = carvo.getCarvoContent().screen;
            screen.updateHover ({ screen.bandX (4), screen.bandY (4) });
            ok &= write (*editor, folder.getChildFile ("carvo_info_" + theme + ".png"));
            screen.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                &screen, &screen, juce::Time(), {}, juce::Time(), 1, false));
            for (int width : { 660, 1760 })
            {
                editor->setSize (width, juce::roundToInt (width * 700.0 / 1100.0));
                ok &= write (*editor, folder.getChildFile ("carvo_w" + juce::String (width) + "_" + theme + ".png"));
            }
            eq.editorBeingDeleted (editor.get());
        }
        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.addSlot ("MURLE");
            rack.addSlot ("CARVO");
            rack.selectedSlot = 1;
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            for (int i = 0; i < 31; ++i)
                rackEditor.runTimerOnce();
            ok &= write (*editor, folder.getChildFile ("carvo_rack_" + theme + ".png"));
            rack.editorBeingDeleted (editor.get());
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("carvo", renderCarvo);
} // namespace

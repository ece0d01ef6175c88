/*
 * Turns the engine's meter values into the limiter screen: faders, history, readouts and help
 * text. On each tick the content takes peaks, reduction and loudness from the engine, smooths or
 * holds them in display fields, feeds the child views and invalidates two areas of its own. The
 * text functions and paint then read those fields, so a readout changes only after a tick or a
 * click. The layout is in fixed pixels for 1100 by 700, so a move in paint or resized must also be
 * made in the repaint rectangles of tick.
 */
#include "modules/capro/CaproEditor.h"

#include "kit/Meter.h"
#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"

#include <cmath>

namespace mod_capro
{
namespace
{
juce::Colour pal (int i) { return vyr::paletteColour (i); }

// Stands for silence or no reading in both the loudness and the peak readout. The sign is spelled
// as UTF-8 bytes, so it does not depend on the encoding the compiler assumes for the source.
const juce::String minusInfinity()
{
    return vyr::minusSign() + juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"));
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height, float tracking, int justification)
{
    g.setColour (pal (1));
    vyr::drawTrackedText (g, text, area, vyr::kitFont (height, 2), tracking, justification);
}
} // namespace

CaproContent::CaproContent (CaproProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      thresholdFader (owner.parameters, "threshold", "THRESHOLD"),
      ceilingFader (owner.parameters, "ceiling", "CEILING"),
      releaseKnob (owner.parameters, "release", "RELEASE", 82, vyr::formatMillisecondsFine),
      modeSelector (owner.parameters, "mode", { "RECORD SAFE", "MIX", "LOUD" }),
      truePeakToggle (owner.parameters, "truepeak", "TRUE PEAK"),
      autoReleaseToggle (owner.parameters, "autorel", "AUTO RELEASE"),
      ditherToggle (owner.parameters, "dither", juce::String (juce::CharPointer_UTF8 ("DITHER 24 \xe2\x86\x92 16 BIT")))
{
    for (auto* c : std::initializer_list<juce::Component*> { &header, &thresholdFader, &ceilingFader, &history, &releaseKnob,
                                                             &modeSelector, &truePeakToggle, &autoReleaseToggle, &ditherToggle })
        addAndMakeVisible (c);

    // The callback is moved from here, so nothing after this line may use it.
    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback));
    refreshPresetName();
    // Comes last because setSize calls resized, which places the children added above.
    setSize (1100, 700);
}

CaproContent::~CaproContent() = default;

void CaproContent::refreshPresetName()
{
    vyr::refreshPresetBox (header, processor.presets);
}

// The id must be one from the processor's parameter layout, because an unknown id gives a null
// pointer that is dereferenced here. The result is in plain units: dB for the ceiling, the choice
// index for the mode.
float CaproContent::plainValue (const char* id) const
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void CaproContent::tick()
{
    auto& engine = processor.getEngine();
    // The exchange takes the largest reduction since the last tick and restarts the engine's
    // maximum at 0, so a short dip between two ticks still shows.
    const float gr = engine.grMaxDb.exchange (0.0f);
    // Rises at once and falls by 15 % of the distance per tick: after 6 dB with no further
    // reduction, the next values are 5.1 and about 4.3.
    grDisplay = gr > grDisplay ? gr : 0.15f * gr + 0.85f * grDisplay;

    const float in = engine.inPeak.load();
    const float out = engine.outPeak.load();
    // The bars jump up to a new peak and otherwise fall by a factor of 0.86 per tick, about 1.3
    // dB.
    inMeter = juce::jmax (inMeter * 0.86f, in);
    outMeter = juce::jmax (outMeter * 0.86f, out);

    // Peak hold: an equal or higher value restarts the count at 45. Below it the mark stays for 44
    // ticks, then shrinks by a tenth on the 45th and each later tick until the level reaches it
    // again.
    auto hold = [] (float v, float& held, int& ticks) {
        if (v >= held)
        {
            held = v;
            ticks = 45;
        }
        else if (--ticks <= 0)
        {
            held *= 0.9f;
        }
    };
    hold (in, inHold, inHoldTicks);
    hold (out, outHold, outHoldTicks);

    // Has no decay, unlike the meters above: it keeps the highest output until mouseUp clears it.
    outPeakMax = juce::jmax (outPeakMax, out);
    lufsDisplay = engine.lufs.load();

    thresholdFader.setLevels (vyr::gainToMeter (inMeter, -48.0f), vyr::gainToMeter (inHold, -48.0f));
    ceilingFader.setLevels (vyr::gainToMeter (outMeter, -48.0f), vyr::gainToMeter (outHold, -48.0f));

    const float ceilingDb = plainValue ("ceiling");
    // Zero is tested first because its logarithm is minus infinity; -60 dB is the floor of the
    // history's traces.
    const float outDb = out > 0.0f ? juce::jmax (20.0f * std::log10 (out), -60.0f) : -60.0f;
    // The threshold acts as input gain, so the history shows the input after that gain: a
    // threshold of -6 dB gives about 2, which lifts an input of 0.25 to about 0.5.
    const float drive = std::pow (10.0f, -plainValue ("threshold") / 20.0f);
    const float drivenIn = drive * in;
    const float inDb = drivenIn > 0.0f ? juce::jmax (20.0f * std::log10 (drivenIn), -60.0f) : -60.0f;
    history.push (grDisplay, inDb, outDb, ceilingDb);

    const int mode = (int) std::lround (plainValue ("mode"));
    // lastMode starts at -1, so the first tick sets the opacity whatever the mode. In mode 0 both
    // release controls are dimmed but not disabled.
    if (mode != lastMode)
    {
        lastMode = mode;
        const float alpha = mode != 0 ? 1.0f : 0.35f;
        releaseKnob.setAlpha (alpha);
        autoReleaseToggle.setAlpha (alpha);
    }

    // Covers the reduction figure; the second rectangle covers both readouts and the help text
    // beneath them.
    repaint (860, 118, 200, 40);
    repaint (780, 452, 280, 160);
}

juce::String CaproContent::reductionText() const
{
    // Below this limit the text is a plain zero without a minus sign. paint uses the same 0.05 to
    // switch the colour, so the highlight and a nonzero figure appear together.
    if (grDisplay > 0.05f)
        return vyr::minusSign() + juce::String (grDisplay, 1) + " dB";
    return "0.0 dB";
}

juce::String CaproContent::lufsText() const
{
    // The display starts at -70, so it reads as minus infinity until the engine reports something
    // louder than -69.5.
    if (lufsDisplay <= -69.5f)
        return minusInfinity();
    // The number is negated because the sign is added as a separate character; -14.2 becomes the
    // minus sign and "14.2".
    if (lufsDisplay < 0.0f)
        return vyr::minusSign() + juce::String (-lufsDisplay, 1);
    return juce::String (lufsDisplay, 1);
}

juce::String CaproContent::outPeakText() const
{
    if (outPeakMax > 0.0f)
    {
        // A held peak of 0.5 is about -6.02 dB; formatNegDb adds the unit, and cutting at the
        // first space leaves just the figure. A peak of 0.001 lands on the -60 floor and shows as
        // minus infinity.
        const float db = juce::jmax (20.0f * std::log10 (outPeakMax), -60.0f);
        if (db > -59.5f)
            return formatNegDb (db).upToFirstOccurrenceOf (" ", false, false);
    }
    return minusInfinity();
}

juce::String CaproContent::modeHelpText() const
{
    // The choice index is stored as a float, so it is rounded before the comparison. An index
    // other than 0 or 1 gets the LOUD text.
    const int mode = (int) std::lround (plainValue ("mode"));
    if (mode == 0)
        return juce::String (juce::CharPointer_UTF8 ("RECORD SAFE: el cantante puede gritar y la grabaci\xc3\xb3n nunca pasa de "))
               + formatNegDb (plainValue ("ceiling")) + ".";
    if (mode == 1)
        return "MIX: limitador limpio para mezclas y beats. Usa la perilla RELEASE.";
    return juce::String (juce::CharPointer_UTF8 ("LOUD: m\xc3\xa1s volumen y densidad para el master final."));
}

void CaproContent::mouseUp (const juce::MouseEvent& e)
{
    // Tests where the button is released, in the same rectangle that paint uses for the readout,
    // so the click area follows the drawing.
    if (outPeakArea().contains (e.getPosition()))
    {
        outPeakMax = 0.0f;
        repaint();
    }
}

void CaproContent::drawReadout (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& label, const juce::String& value)
{
    g.setColour (pal (9));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (pal (3));
    g.drawRoundedRectangle (r, 10.0f, 1.0f);
    g.setColour (pal (1));
    vyr::drawTrackedText (g, label, { r.getX() + 14, r.getY() + 12, r.getWidth() - 20, 12.0f }, vyr::kitFont (8.5f, 2), 2.5f,
                          juce::Justification::centredLeft);
    g.setColour (pal (0));
    vyr::drawFittedLine (g, value, { r.getX() + 14, r.getY() + 30, r.getWidth() - 20, 28.0f }, vyr::kitFont (22.0f, 2),
                         juce::Justification::centredLeft);
}

void CaproContent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);
    const bool light = vyr::lightTheme;

    g.fillAll (pal (10));
    {
        // Two radial glows, one from the top left and one from the bottom right, each fading to
        // the same colour at zero opacity. They go over the flat fill and under the cards, which
        // are drawn next.
        const float cx = 0.12f * w;
        g.setGradientFill (juce::ColourGradient (colours.a().withAlpha (light ? 0.16f : 0.13f), cx, 0.0f,
                                                 colours.a().withAlpha (0.0f), cx + 700.0f, 120.0f, true));
        g.fillAll();
        const float dx = 0.92f * w;
        g.setGradientFill (juce::ColourGradient (colours.b().withAlpha (0.16f), dx, h,
                                                 colours.b().withAlpha (0.0f), dx + 800.0f, h - 120.0f, true));
        g.fillAll();
    }

    vyr::drawCard (g, { 21.0f, 108.0f, 330.0f, 541.0f }, 14.0f);
    vyr::drawCard (g, { 366.0f, 108.0f, 713.0f, 290.0f }, 14.0f);
    vyr::drawCard (g, { 366.0f, 414.0f, 713.0f, 235.0f }, 14.0f);

    drawLabel (g, juce::String (juce::CharPointer_UTF8 ("GAIN REDUCTION  \xc2\xb7  HISTORY")), { 386.0f, 124.0f, 400.0f, 14.0f }, 10.0f, 3.0f,
               juce::Justification::centredLeft);
    drawLabel (g, "ATTEN", { 900.0f, 118.0f, 160.0f, 12.0f }, 9.0f, 3.0f, juce::Justification::centredRight);

    if (grDisplay > 0.05f)
        g.setColour (light ? juce::Colour (0xffe0567a) : juce::Colour (0xffff6b8b));
    else
        g.setColour (pal (0));
    vyr::drawFittedLine (g, reductionText(), { 860.0f, 128.0f, 200.0f, 26.0f }, vyr::kitFont (24.0f, 2), juce::Justification::centredRight);

    drawLabel (g, "MODE", { 390.0f, 430.0f, 200.0f, 14.0f }, 10.0f, 3.0f, juce::Justification::centredLeft);
    drawLabel (g, "LOUDNESS", { 780.0f, 430.0f, 200.0f, 14.0f }, 10.0f, 3.0f, juce::Justification::centredLeft);

    drawReadout (g, { 780.0f, 452.0f, 132.0f, 70.0f }, "LUFS", lufsText());
    drawReadout (g, outPeakArea().toFloat(), "OUT PEAK", outPeakText());

    g.setColour (pal (1));
    g.setFont (vyr::kitFont (10.5f, 0));
    g.drawFittedText (modeHelpText(), { 780, 536, 280, 44 }, juce::Justification::topLeft, 3, 1.0f);

    g.setColour (pal (1).withAlpha (0.8f));
    vyr::drawFittedLine (g, "Clic en OUT PEAK para reiniciar", { 780.0f, 596.0f, 280.0f, 14.0f }, vyr::kitFont (9.0f, 0),
                         juce::Justification::centredLeft);

    g.setColour (pal (3));
    g.fillRect (juce::Rectangle<float> (0.0f, 664.0f, w, 1.0f));
    // Both footer texts share this rectangle, one aligned left and one right; the limit keeps its
    // width from going negative in a component narrower than 52 pixels.
    const juce::Rectangle<float> footer (26.0f, 664.0f, juce::jmax (0.0f, w - 52.0f), 36.0f);
    g.setColour (pal (1));
    vyr::drawTrackedText (g, "TRUE-PEAK SAFETY FOR EVERY TAKE", footer, vyr::kitFont (10.5f, 0), 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "VYR-CAPRO   v1.0.0", footer, vyr::kitFont (10.5f, 0), 3.5f, juce::Justification::centredRight);
}

void CaproContent::resized()
{
    // Only the header follows the component's width; the other children have fixed places inside
    // the cards that paint draws.
    header.setBounds (0, 0, getWidth(), 92);
    thresholdFader.setBounds (40, 120, 140, 520);
    ceilingFader.setBounds (190, 120, 140, 520);
    history.setBounds (384, 152, 677, 230);
    modeSelector.setBounds (388, 450, 360, 38);
    truePeakToggle.setBounds (388, 510, 200, 22);
    autoReleaseToggle.setBounds (388, 546, 200, 22);
    ditherToggle.setBounds (388, 582, 230, 22);
    releaseKnob.setBounds (622, 500, 96, 122);
}

//==============================================================================
CaproEditor::CaproEditor (CaproProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_capro::kit(), { colourA, colourB })
{
    // content() casts to CaproContent, so the object set here must be of that type before tick is
    // first called.
    setModuleContent (std::make_unique<CaproContent> (owner, themeCallback()));
}

CaproEditor::~CaproEditor() = default;

void CaproEditor::tick()
{
    content().tick();
}

// Defined beside the editor, so the processor's source needs no editor header. The caller owns the
// returned editor.
juce::AudioProcessorEditor* CaproProcessor::createEditor()
{
    return new CaproEditor (*this);
}
} // namespace mod_capro

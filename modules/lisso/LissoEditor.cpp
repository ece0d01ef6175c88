/*
 * Draws the de-esser's editor and animates it from values the engine publishes. LissoEditor builds
 * one LissoContent and, on each tick, advances the screen first and then the content, which
 * smooths the reduction and peaks and passes them to the glyph and meters. The knobs, selector and
 * toggles are bound to parameters by id, so their changes go through the processor's parameter
 * tree and not through tick. The layout is fixed, and paint draws cards and labels at coordinates
 * that have to agree with those in resized.
 */
#include "modules/lisso/LissoEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/lisso/LissoProcessor.h"

namespace mod_lisso
{
namespace
{

    // Level meter ballistics: x0.86 per tick, the peak held 45 ticks, then x0.9 per tick.
    void followPeak (float peak, float& level, float& hold, int& holdTicks)
    {
        // The level jumps up to a new peak at once and only its fall is smoothed.
        level = std::max (level * 0.86f, peak);
        // An equal peak also restarts the hold, so a steady tone keeps its marker in place. After
        // the last such peak the count goes from 45 to 0, and the marker then falls on every tick.
        if (peak >= hold)
        {
            hold = peak;
            holdTicks = 45;
        }
        else
        {
            holdTicks = std::max (holdTicks - 1, 0); // held at 0, so a long silence cannot wrap it
            if (holdTicks < 1)
                hold *= 0.9f;
        }
    }
} // namespace

SGlyph::SGlyph()
{
    // The glyph is display only; mouse events pass through to what lies beneath it.
    setInterceptsMouseClicks (false, false);
}

int SGlyph::haloRadius (float level)
{
    // Runs from 10 pixels at rest to 32 at full level; a level of 0.5 gives 21.
    return (int) (22.0f * level + 10.0f);
}

float SGlyph::haloAlpha (float level)
{
    return std::clamp (0.35f + 0.6f * level, 0.0f, 1.0f);
}

juce::String SGlyph::valueText (float valueDb)
{
    // The reduction is kept as a positive number, so the minus sign is added here: 3.24 becomes
    // 3.2 with a minus in front. Up to 0.05 dB the text has no sign, which avoids a "minus 0.0".
    return valueDb > 0.05f ? vyr::minusSign() + juce::String (valueDb, 1) : juce::String ("0.0");
}

void SGlyph::paint (juce::Graphics& g)
{
    const auto& colours = vyr::productColoursOf (*this);
    const auto a = colours.a(), b = colours.b();
    const auto w = (float) getWidth();

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (vyr::kitFont (52.0f, 2), "S", 0.0f, 0.0f);
    juce::Path s;
    glyphs.createPath (s);
    const auto box = s.getBounds();
    // The outline is placed by its real bounds and not by font metrics: centred across the width,
    // with its top at y = 8.
    s.applyTransform (juce::AffineTransform::translation (w / 2.0f - box.getCentreX(), 8.0f - box.getY()));
    const auto placed = s.getBounds();

    juce::DropShadow (a.withAlpha (haloAlpha (level)), haloRadius (level), {}).drawForPath (g, s);

    // Brightens a channel by shrinking its distance to 255, so it cannot overflow. At level 1 a
    // value of 95 becomes 255 - 160 / 1.25 = 127; at level 0 it stays as it is.
    const auto lift = [this] (juce::uint8 c) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - c) / (1.0f + 0.25f * level)); };
    const auto top = juce::Colour (lift (a.getRed()), lift (a.getGreen()), lift (a.getBlue()), a.getAlpha());
    g.setGradientFill (juce::ColourGradient (top, 0.0f, placed.getY(), b, 0.0f, placed.getBottom(), false));
    g.fillPath (s);

    // The same 0.05 dB limit as in valueText, so the accent colour appears exactly when a signed
    // value is shown. The light theme darkens it to keep it readable.
    if (valueDb > 0.05f)
        g.setColour (vyr::lightTheme ? a.interpolatedWith (juce::Colours::black, 0.42f) : a);
    else
        g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (13.0f, 2));
    g.drawText (valueText (valueDb), juce::Rectangle<float> (0.0f, 68.0f, w, 16.0f), juce::Justification::centred, true);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "dB NOW", { 0.0f, 84.0f, w, 12.0f }, vyr::kitFont (8.5f, 2), 1.4f, juce::Justification::centred);
}

//==============================================================================
LissoContent::LissoContent (LissoProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      smoothKnob (owner.parameters, "amount", "SMOOTH", 196, vyr::formatPercent),
      freqKnob (owner.parameters, "freq", "FREQUENCY", 118, [] (float v) { return vyr::formatFrequency (v); }),
      rangeKnob (owner.parameters, "range", "RANGE", 118, rangeText),
      speedKnob (owner.parameters, "speed", "SPEED", 118, speedText),
      mixKnob (owner.parameters, "mix", "MIX", 118, vyr::formatPercent),
      modeSelector (owner.parameters, "mode", { "WIDE", "SPLIT", "SOFT" }),
      listenToggle (owner.parameters, "listen", "LISTEN S"),
      autoToggle (owner.parameters, "autoThr", "AUTO THRESHOLD"),
      linkToggle (owner.parameters, "link", "STEREO LINK")
{
    // The children are members, so the component only refers to them and does not delete them.
    for (auto* child : std::initializer_list<juce::Component*> { &header, &screen, &smoothKnob, &glyph, &freqKnob, &rangeKnob,
                                                                 &speedKnob, &mixKnob, &modeSelector, &listenToggle, &autoToggle,
                                                                 &linkToggle, &inMeter, &grMeter, &outMeter })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback), [this] { showHeaderMenu(); });
    // Comes last because setting the size calls resized, which places the children added above.
    setSize (1100, 700);
}

LissoContent::~LissoContent() = default;

void LissoContent::resized()
{
    // Only the header follows the width; the other bounds are fixed pixels for 1100 x 700, and
    // moving one usually means moving its card or label in paint too.
    header.setBounds (0, 0, getWidth(), 92);
    screen.setBounds (31, 119, 698, 318);
    glyph.setBounds (770, 118, 58, 100);
    smoothKnob.setBounds (830, 132, 196, 236);
    modeSelector.setBounds (780, 388, 276, 42);
    vyr::Knob* knobs[] = { &freqKnob, &rangeKnob, &speedKnob, &mixKnob };
    for (int i = 0; i < 4; ++i)
        knobs[i]->setBounds (46 + 150 * i, 482, 118, 158);
    listenToggle.setBounds (684, 492, 190, 22);
    autoToggle.setBounds (684, 530, 190, 22);
    linkToggle.setBounds (684, 568, 190, 22);
    inMeter.setBounds (878, 490, 40, 148);
    grMeter.setBounds (928, 490, 40, 148);
    outMeter.setBounds (978, 490, 40, 148);
}

void LissoContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);
    const auto a = colours.a(), b = colours.b();

    g.fillAll (vyr::paletteColour (10));
    // Two radial glows over the plain background, one from the top left and one from the bottom
    // right, each fading to zero alpha of its own colour so that no foreign tint appears at the
    // edge.
    g.setGradientFill (juce::ColourGradient (a.withAlpha ((juce::uint8) juce::roundToInt (255.0f * (vyr::lightTheme ? 0.16f : 0.13f))),
                                             0.12f * w, 0.0f, a.withAlpha ((juce::uint8) 0), 0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();
    g.setGradientFill (juce::ColourGradient (b.withAlpha ((juce::uint8) 41), 0.92f * w, h, b.withAlpha ((juce::uint8) 0),
                                             0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    // Cards for the screen, for the glyph with SMOOTH and the mode selector, and for the lower
    // row. They lie behind the children, which paint after this method.
    for (const auto& card : { juce::Rectangle<float> (20, 108, 720, 340), juce::Rectangle<float> (756, 108, 324, 340),
                              juce::Rectangle<float> (20, 464, 1060, 184) })
        vyr::drawCard (g, card, 14.0f);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (652, 484, 1, 148);

    g.setColour (vyr::paletteColour (1));
    g.setFont (vyr::kitFont (8.5f, 2));
    const char* scale[] = { "0", "-6", "-12", "-24" };
    for (int i = 0; i < 4; ++i)
        g.drawText (scale[i], juce::Rectangle<float> (1030.0f, 484.0f + 34.0f * (float) i, 40.0f, 14.0f),
                    juce::Justification::centredLeft, false);

    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);
    g.setColour (vyr::paletteColour (1));
    const auto font = vyr::kitFont (10.5f, 0);
    // The max keeps the width from going negative when the component is narrower than the two
    // margins.
    const juce::Rectangle<float> footer (26.0f, 664.0f, std::max (w - 52.0f, 0.0f), 36.0f);
    vyr::drawTrackedText (g, "VYR-LISSO   v" + processor.getVersionText(), footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "SOFT ESSES. CLEAR WORDS.", footer, font, 3.5f, juce::Justification::centredRight);
}

juce::PopupMenu LissoContent::buildHeaderMenu()
{
    juce::PopupMenu menu;
    // Item id 1 is tested again in onHeaderMenuResult, so both have to change together.
    menu.addItem (1, "Reset S-zone (7.1 kHz)");
    menu.addSeparator();
    vyr::addVisitSiteItem (menu);
    return menu;
}

void LissoContent::showHeaderMenu()
{
    // The menu answers later, when the editor may already be closed. The safe pointer turns null
    // in that case and the result is dropped.
    juce::Component::SafePointer<LissoContent> safe (this);
    vyr::showHeaderMenu (header.menuButton, buildHeaderMenu(), [safe] (int result)
                         {
                             if (safe != nullptr)
                                 safe->onHeaderMenuResult (result);
                         });
}

void LissoContent::onHeaderMenuResult (int result)
{
    if (result == 1)
    {
        // Plain values in Hz and octaves, equal to the defaults in createParameterLayout. The
        // other parameters keep their settings.
        for (const auto& [id, value] : { std::pair { "freq", 7100.0f }, { "width", 0.9f } })
            if (auto* p = processor.parameters.getParameter (id))
                vyr::setParameterPlainValue (*p, value);
    }
    else if (result == vyr::visitSiteItemId)
    {
        vyr::handleHeaderMenuResult (result);
    }
}

void LissoContent::tick()
{
    auto& engine = processor.engine;
    // Rises at once and falls by 15 % per tick, so a short reduction on a single "s" stays
    // visible.
    reductionShown = std::max (reductionShown * 0.85f, engine.currentReduction.load());

    const float range = processor.parameters.getRawParameterValue ("range")->load();
    // The glow is relative to the chosen range: 6 dB of reduction at a range of 12 dB gives 0.5.
    // The range can be 0, so the divisor is held at 1 or more.
    const float newLevel = std::clamp (reductionShown / std::max (range, 1.0f), 0.0f, 1.0f);
    // Compares with the values last given to the glyph, not with the previous tick, so slow
    // changes add up until they trigger a repaint. This saves redrawing the blurred shadow when
    // nothing visible has changed.
    if (std::abs (newLevel - glyph.level) > 0.01f || std::abs (reductionShown - glyph.valueDb) > 0.05f)
    {
        glyph.level = newLevel;
        glyph.valueDb = reductionShown;
        glyph.repaint();
    }

    followPeak (engine.inputPeak.load(), inputLevel, inputHold, inputHoldTicks);
    inMeter.setLevels (vyr::gainToMeter (inputLevel, -60.0f), vyr::gainToMeter (inputHold, -60.0f));
    followPeak (engine.outputPeak.load(), outputLevel, outputHold, outputHoldTicks);
    outMeter.setLevels (vyr::gainToMeter (outputLevel, -60.0f), vyr::gainToMeter (outputHold, -60.0f));
    // Scaled to a fixed 24 dB, the top of the range parameter, so unlike the glyph it does not
    // depend on the current range.
    grMeter.setLevels (std::clamp (reductionShown / 24.0f, 0.0f, 1.0f), -1.0f);
}

//==============================================================================
LissoEditor::LissoEditor (LissoProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_lisso::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<LissoContent> (owner, themeCallback()));
}

LissoEditor::~LissoEditor() = default;

void LissoEditor::tick()
{
    // getLissoContent returns a reference, so a tick without content has to stop here.
    if (getModuleContent() == nullptr)
        return;
    auto& view = getLissoContent();
    view.screen.tick();
    view.tick();
}
} // namespace mod_lisso

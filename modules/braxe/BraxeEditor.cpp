/*
 * Lays out and paints the editor of a two-stage drive effect and keeps it in step with the
 * processor's parameters. The controls are built on parameter IDs, while the cards, descriptions
 * and routing diagram are painted by BraxeContent itself. The editor's tick calls refresh, which
 * compares the parameters with the last shown state, updates labels and opacity on a change, and
 * passes the engine's peaks to the screen. Coordinates are fixed for a content of 1100 x 700, and
 * those in resized and paint must be changed together.
 */
#include "modules/braxe/BraxeEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/braxe/BraxeProcessor.h"
#include "modules/common/EffectViews.h"

#include <cmath>

namespace mod_braxe
{
namespace
{
    using mod_common::signedText;

    // The drive as the gain it adds: 0..100 % is +0.0 .. +36.0 dB.
    juce::String driveText (float percent) { return "+" + juce::String (percent * 0.36f, 1) + " dB"; }
    juce::String dbText (float db) { return vyr::formatDb (db, 1); }
    juce::String hzText (float hz) { return vyr::formatFrequency (hz); }

    struct TypeText
    {
        const char* caption;
        const char* description;
    };
    // The stage type value is the index here, so the order of the rows has to match the order of
    // the type choices.
    const TypeText typeTexts[8] = {
        { "BIAS", "WARM EVEN HARMONICS, LIKE A TUBE PREAMP" },
        { "WARMTH", "SOFT, ROUND SATURATION WITH TAPE WARMTH" },
        { "HARDNESS", "TIGHT, FORWARD GRIT. HARDNESS = HARDER CLIP" },
        { "GATE", "THICK, AGGRESSIVE FUZZ. GATE CLEANS THE TAIL" },
        { "AMOUNT", "OCTAVE-UP BUZZ AND EDGE" },
        { "SYMMETRY", "WAVEFOLDING: METALLIC, ROBOTIC TONES" },
        { "RATE", "BIT + SAMPLE-RATE REDUCTION. RATE = LO-FI" },
        { "FOCUS", "NARROW CLIPPED BAND, LIKE A RADIO OR PHONE" },
    };

    float decibels (float peak) noexcept
    {
        // Zero is tested first because its logarithm is minus infinity. A peak of 0.5 gives about
        // -6 dB, and 0.000001 would be -120 but is held at -100.
        return peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -100.0f) : -100.0f;
    }

    // A letter badge of the routing diagram: 34 x 24 at its top-left corner.
    void drawBadge (juce::Graphics& g, const juce::String& letter, float x, float y, juce::Colour colour)
    {
        const juce::Rectangle<float> box (x, y, 34.0f, 24.0f);
        // The cast picks the overload of withAlpha that takes 0..255; 0x2e is 46 of 255, about 18
        // % opacity.
        g.setColour (colour.withAlpha ((juce::uint8) 0x2e));
        g.fillRoundedRectangle (box, 6.0f);
        // The yellow of stage B all but vanishes on the light panel: its outline and letter darken.
        g.setColour (vyr::textOnLightPanel (colour));
        g.drawRoundedRectangle (box, 6.0f, 1.6f);
        vyr::drawTrackedText (g, letter, box, vyr::kitFont (11.0f, 2), 0.0f, juce::Justification::centred);
    }
} // namespace

BraxeContent::BraxeContent (BraxeProcessor& owner, std::function<void()> themeCallback)
    : processor (owner),
      screen (owner),
      stageAToggle (owner.parameters, "a_on", "STAGE A"),
      stageBToggle (owner.parameters, "b_on", "STAGE B"),
      vocalSafeToggle (owner.parameters, "vocalsafe", "VOCAL SAFE"),
      autoGainToggle (owner.parameters, "autogain", "AUTO GAIN"),
      typePickerA (owner.parameters, "a_type"),
      typePickerB (owner.parameters, "b_type"),
      driveA (owner.parameters, "a_drive", "DRIVE", 92, driveText),
      shapeA (owner.parameters, "a_shape", "SHAPE", 54, vyr::formatPercent),
      toneA (owner.parameters, "a_tone", "TONE", 54, signedText, true),
      mixA (owner.parameters, "a_mix", "MIX", 54, vyr::formatPercent),
      driveB (owner.parameters, "b_drive", "DRIVE", 92, driveText),
      shapeB (owner.parameters, "b_shape", "SHAPE", 54, vyr::formatPercent),
      toneB (owner.parameters, "b_tone", "TONE", 54, signedText, true),
      mixB (owner.parameters, "b_mix", "MIX", 54, vyr::formatPercent),
      input (owner.parameters, "input", "INPUT", 44, dbText, true),
      dynamic (owner.parameters, "dynamic", "DYNAMIC", 44, vyr::formatPercent),
      lowCut (owner.parameters, "lowcut", "LOW CUT", 44, hzText),
      highCut (owner.parameters, "highcut", "HIGH CUT", 44, hzText),
      mix (owner.parameters, "mix", "MIX", 44, vyr::formatPercent),
      output (owner.parameters, "output", "OUTPUT", 44, dbText, true),
      routingSwitch (owner.parameters, "routing", { "SERIAL", "PARALLEL" })
{
    // The list type is spelled out because the children are of different classes, and a braced
    // list of their pointers has no common type to deduce.
    for (auto* child : std::initializer_list<juce::Component*> { &header, &screen, &stageAToggle, &stageBToggle, &vocalSafeToggle,
                                                                 &autoGainToggle, &typePickerA, &typePickerB, &driveA, &shapeA, &toneA,
                                                                 &mixA, &driveB, &shapeB, &toneB, &mixB, &input, &dynamic, &lowCut,
                                                                 &highCut, &mix, &output, &routingSwitch })
        addAndMakeVisible (child);

    vyr::wireModuleHeader (header, owner.presets, std::move (themeCallback));
    // Setting the size leads to resized, which places the children. The refresh after it shows the
    // current parameter state without waiting for the first tick.
    setSize (1100, 700);
    refresh();
}

BraxeContent::~BraxeContent() = default;

juce::String BraxeContent::shapeCaption (int type)
{
    // The clamp keeps an out-of-range type inside the table: -1 reads the first row and 9 the
    // last.
    return typeTexts[juce::jlimit (0, 7, type)].caption;
}

juce::String BraxeContent::typeDescription (int type)
{
    return typeTexts[juce::jlimit (0, 7, type)].description;
}

juce::String BraxeContent::tagline()
{
    return "HEAT, GRIT AND EDGE FOR THE VOICE";
}

// Returns the plain value in the parameter's own range, so a choice comes back as its index and a
// switch as 0 or 1. The ID must exist in the processor's layout, because the lookup gives a null
// pointer for an unknown one and it is dereferenced at once.
float BraxeContent::value (const char* id) const
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void BraxeContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    screen.setBounds (32, 120, 1036, 138);

    // Both stages share one set of offsets from x0, the left edge of their card. These edges, 21
    // and 649, are repeated in paint, so a card and its controls have to move together. The picker
    // ends at 150 + 262 = 412, which leaves 18 pixels to the edge of the 430-wide card.
    struct Stage
    {
        int x0;
        juce::Component *toggle, *picker, *drive, *shape, *tone, *mix;
    };
    for (const auto& stage : { Stage { 21, &stageAToggle, &typePickerA, &driveA, &shapeA, &toneA, &mixA },
                               Stage { 649, &stageBToggle, &typePickerB, &driveB, &shapeB, &toneB, &mixB } })
    {
        stage.toggle->setBounds (stage.x0 + 18, 297, 120, 22);
        stage.picker->setBounds (stage.x0 + 150, 290, 262, 36);
        stage.drive->setBounds (stage.x0 + 24, 342, 96, 132);
        stage.shape->setBounds (stage.x0 + 148, 360, 96, 94);
        stage.tone->setBounds (stage.x0 + 238, 360, 96, 94);
        stage.mix->setBounds (stage.x0 + 328, 360, 96, 94);
    }

    // The switch and both toggles are centred on x = 550, the middle of the routing card: 471 + 79
    // and 475 + 75.
    routingSwitch.setBounds (471, 318, 158, 34);
    vocalSafeToggle.setBounds (475, 452, 150, 22);
    autoGainToggle.setBounds (475, 488, 150, 22);

    vyr::Knob* globals[] = { &input, &dynamic, &lowCut, &highCut, &mix, &output };
    for (int i = 0; i < 6; ++i)
        globals[i]->setBounds (62 + 176 * i, 559, 96, 84);
}

// Works by comparison, so it can be called on each tick without repainting the whole content. The
// cached types and switches are also what paint draws from, so a stage change shows on the cards
// after this has run. The meters are fed on each call, changed or not.
void BraxeContent::refresh()
{
    const int newTypeA = juce::roundToInt (value ("a_type")), newTypeB = juce::roundToInt (value ("b_type"));
    const bool newOnA = value ("a_on") > 0.5f, newOnB = value ("b_on") > 0.5f;
    const bool newParallel = juce::roundToInt (value ("routing")) == 1;

    // The theme belongs in this test because the opacity of a switched-off stage depends on it,
    // even when no parameter has moved.
    if (newTypeA != typeA || newTypeB != typeB || newOnA != onA || newOnB != onB || vyr::lightTheme != offShownForLight)
    {
        // A stage switched off keeps more of itself on the light panels, where 40 % all but vanishes.
        offShownForLight = vyr::lightTheme;
        const float offAlpha = offShownForLight ? 0.55f : 0.4f;
        typeA = newTypeA;
        typeB = newTypeB;
        onA = newOnA;
        onB = newOnB;
        shapeA.setLabel (shapeCaption (typeA));
        shapeB.setLabel (shapeCaption (typeB));
        for (auto* c : std::initializer_list<juce::Component*> { &typePickerA, &driveA, &shapeA, &toneA, &mixA })
            mod_common::setAlphaIfChanged (*c, onA ? 1.0f : offAlpha);
        for (auto* c : std::initializer_list<juce::Component*> { &typePickerB, &driveB, &shapeB, &toneB, &mixB })
            mod_common::setAlphaIfChanged (*c, onB ? 1.0f : offAlpha);
        // The descriptions and their dimming are painted by the content, so updating the child
        // controls alone would leave the old text on the cards.
        repaint();
    }

    // The diagram is painted by the content, so a routing switch must repaint it too.
    if (newParallel != parallel)
    {
        parallel = newParallel;
        repaint (461, 281, 178, 250);
    }

    // The exchange reads a peak and resets it in one atomic step, so a value written in between is
    // not lost. A second reader would take peaks away from this meter.
    screen.push (decibels (processor.engine.inputPeak.exchange (0.0f)), decibels (processor.engine.outputPeak.exchange (0.0f)));
    screen.repaint();
}

// Draws the signal path around y = 401. In series both badges sit on one line, their tops at 389
// because they are 24 high. In parallel the path splits into rails at 380 and 422, with the badge
// tops at 368 and 410 so that each is centred on its rail.
void BraxeContent::drawRouting (juce::Graphics& g) const
{
    const auto& pc = vyr::vyr_braxe::productColours();
    g.setColour (vyr::paletteColour (1));
    // Read at paint time: the switch repaints at once, before the tick updates `parallel`.
    const bool parallelNow = juce::roundToInt (value ("routing")) == 1;
    if (! parallelNow)
    {
        g.drawLine (482.0f, 401.0f, 618.0f, 401.0f, 1.5f);
        drawBadge (g, "A", 500.0f, 389.0f, pc.a());
        drawBadge (g, "B", 566.0f, 389.0f, pc.b());
    }
    else
    {
        g.drawLine (482.0f, 401.0f, 500.0f, 401.0f, 1.5f);
        g.drawLine (600.0f, 401.0f, 618.0f, 401.0f, 1.5f);
        g.drawLine (500.0f, 380.0f, 500.0f, 422.0f, 1.5f);
        g.drawLine (599.0f, 380.0f, 599.0f, 422.0f, 1.5f);
        g.drawLine (500.0f, 380.0f, 600.0f, 380.0f, 1.5f);
        g.drawLine (500.0f, 422.0f, 600.0f, 422.0f, 1.5f);
        drawBadge (g, "A", 533.0f, 368.0f, pc.a());
        drawBadge (g, "B", 533.0f, 410.0f, pc.b());
    }
}

void BraxeContent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    mod_common::drawEditorBackdrop (g, w, h, vyr::vyr_braxe::productColours());

    vyr::drawCard (g, { 21.0f, 109.0f, 1058.0f, 160.0f }, 14.0f);
    // Pairs each card with the type and switch state cached by refresh, unlike the routing
    // diagram, which reads its parameter directly.
    struct StageCard
    {
        float x;
        int type;
        bool on;
    };
    for (const auto& card : { StageCard { 21.0f, typeA, onA }, StageCard { 649.0f, typeB, onB } })
    {
        vyr::drawCard (g, { card.x, 281.0f, 430.0f, 250.0f }, 14.0f);
        g.setColour (card.on ? vyr::paletteColour (1) : vyr::paletteColour (1).withAlpha ((juce::uint8) 128));
        vyr::drawTrackedText (g, typeDescription (card.type), { card.x + 18.0f, 281.0f + 250.0f - 26.0f, 430.0f - 36.0f, 12.0f },
                              vyr::kitFont (8.5f, 2), 1.8f, juce::Justification::centred);
    }
    vyr::drawCard (g, { 461.0f, 281.0f, 178.0f, 250.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 543.0f, 1058.0f, 108.0f }, 14.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, "ROUTING", { 471.0f, 297.0f, 158.0f, 14.0f }, vyr::kitFont (10.0f, 2), 3.0f, juce::Justification::centred);
    drawRouting (g);

    // The colour is set again because drawRouting leaves the badge colour in the graphics context.
    g.setColour (vyr::paletteColour (1));
    const auto small = vyr::kitFont (8.0f, 2);
    vyr::drawTrackedText (g, "IN", { 471.0f, 428.0f, 40.0f, 12.0f }, small, 1.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "OUT", { 590.0f, 428.0f, 40.0f, 12.0f }, small, 1.5f, juce::Justification::centredRight);

    const auto titleFont = vyr::kitFont (9.0f, 2);
    vyr::drawTrackedText (g, "PRE", { 40.0f, 551.0f, 100.0f, 12.0f }, titleFont, 3.0f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "POST FILTER", { 392.0f, 551.0f, 160.0f, 12.0f }, titleFont, 3.0f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "OUTPUT", { 744.0f, 551.0f, 160.0f, 12.0f }, titleFont, 3.0f, juce::Justification::centredLeft);
    g.setColour (vyr::paletteColour (3));
    // The dividers stand midway between knobs: the second ends at 334 and the third starts at 414,
    // which gives 374, and 686 and 766 give 726. They have to follow any change of the knob
    // spacing in resized.
    g.fillRect (374, 556, 1, 80);
    g.fillRect (726, 556, 1, 80);

    mod_common::drawEditorFooter (g, w, "VYR-BRAXE   v1.0.0", tagline());
}

BraxeEditor::BraxeEditor (BraxeProcessor& owner) : vyr::ModuleEditor (owner, vyr::vyr_braxe::kit(), { colourA, colourB })
{
    // The content gets the theme callback from the base class, whose constructor has already run
    // by this point.
    setModuleContent (std::make_unique<BraxeContent> (owner, themeCallback()));
}

BraxeEditor::~BraxeEditor() = default;

// Drives the display: parameter changes made outside the editor, such as automation, and new meter
// peaks reach the screen through this call. The check lets a tick pass harmlessly while no content
// is set.
void BraxeEditor::tick()
{
    if (getModuleContent() != nullptr)
        getBraxeContent().refresh();
}
} // namespace mod_braxe

/*
 * Edits one equaliser band through knobs, toggles and menu chips bound to that band's parameters,
 * beside two knobs that belong to no band. A band control takes its parameter id when it is built,
 * so choosing another band destroys and rebuilds the whole set in rebind(), while refresh() only
 * updates the look from the band state read through the screen. Stepping to another band goes out
 * through the screen's selection and comes back as setBand(). Menu choices arrive later in the
 * apply methods, which write the parameter and then refresh.
 */
#include "modules/carvo_editor/BandPanel.h"

#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/ValueText.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo_editor/CarvoScreen.h"

#include <cmath>

namespace mod_carvo
{
namespace
{
const juce::String dot = juce::String (juce::CharPointer_UTF8 ("\xc2\xb7"));
// Indexed by stereo placement 0 to 4, so the order must match placementLabel() and the count must
// match the loop in buildStereoMenu().
const char* const stereoDescriptions[] { "both channels", "left channel only", "right channel only",
                                         "center only (lead voice)", "sides only (width, reverb)" };

juce::String dbText (float v) { return vyr::formatDb (v, 1); }
} // namespace

// OUTPUT and SCALE are built once here, as their ids hold no band number. They must exist before
// rebind(), because it ends in resized(), which uses both without a null check.
BandPanel::BandPanel (CarvoProcessor& p, CarvoScreen& s) : processor (p), screen (s)
{
    outputKnob = std::make_unique<MiniKnob> (processor.parameters, "output", "OUTPUT", dbText, true);
    scaleKnob = std::make_unique<MiniKnob> (processor.parameters, "scale", "SCALE",
                                            [] (float v) { return vyr::formatWhole (v, "%"); }, false);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &deleteButton, &typeChip,
                                                                        &slopeChip, &stereoChip, outputKnob.get(), scaleKnob.get() })
        addAndMakeVisible (c);

    previousButton.onClick = [this] { stepBand (-1); };
    nextButton.onClick = [this] { stepBand (+1); };
    deleteButton.onClick = [this] { screen.removeBand (band); };
    typeChip.onClick = [this] { showTypeMenu(); };
    slopeChip.onClick = [this] { showSlopeMenu(); };
    stereoChip.onClick = [this] { showStereoMenu(); };
    rebind();
}

BandPanel::~BandPanel()
{
    // The band controls go while the panel is still whole, since their callbacks capture this and
    // read the screen.
    freqKnob.reset(); gainKnob.reset(); qKnob.reset(); thresholdKnob.reset(); rangeKnob.reset(); attackKnob.reset(); releaseKnob.reset();
    dynamicToggle.reset(); autoToggle.reset(); sidechainToggle.reset(); soloToggle.reset(); bypassToggle.reset();
}

void BandPanel::setBand (int n)
{
    // freqKnob stands for the whole set, which is always built and reset together. Choosing the
    // same band again keeps the existing controls, so a repeated selection, as after an undo, does
    // not replace a knob that may be in use.
    if (n == band && freqKnob != nullptr)
    {
        refresh();
        return;
    }
    band = n;
    rebind();
}

// Builds the twelve band controls anew for the current band. The old ones are destroyed first, and
// a JUCE component leaves its parent as it is deleted.
void BandPanel::rebind()
{
    freqKnob.reset(); gainKnob.reset(); qKnob.reset(); thresholdKnob.reset(); rangeKnob.reset(); attackKnob.reset(); releaseKnob.reset();
    dynamicToggle.reset(); autoToggle.reset(); sidechainToggle.reset(); soloToggle.reset(); bypassToggle.reset();

    // With no band selected (-1) the controls bind to band 0, so the pointers are valid even then.
    // refresh() hides them, and the callbacks below check band themselves.
    const int b = juce::jmax (band, 0);
    auto& tree = processor.parameters;
    const auto id = [b] (const char* suffix) { return bandParamId (b, suffix); };
    freqKnob = std::make_unique<MiniKnob> (tree, id ("freq"), "FREQ", [] (float v) { return vyr::formatFrequency (v); }, false);
    gainKnob = std::make_unique<MiniKnob> (tree, id ("gain"), "GAIN", dbText, true);
    qKnob = std::make_unique<MiniKnob> (tree, id ("q"), "Q", [] (float v) { return juce::String (v, 2); }, false);
    const auto autoId = id ("dauto");
    // The id is captured by value because the knob calls this long after rebind() has returned.
    // The text reads AUTO instead of a level while the band's automatic threshold is on.
    thresholdKnob = std::make_unique<MiniKnob> (tree, id ("dthr"), "THRESH", [this, autoId] (float v)
    {
        return screen.plainValue (autoId) > 0.5f ? juce::String ("AUTO") : vyr::formatDb (v, 1);
    }, false);
    rangeKnob = std::make_unique<MiniKnob> (tree, id ("drng"), "RANGE", dbText, true);
    attackKnob = std::make_unique<MiniKnob> (tree, id ("datk"), "ATTACK", vyr::formatMillisecondsFine, false);
    releaseKnob = std::make_unique<MiniKnob> (tree, id ("drel"), "RELEASE", vyr::formatMillisecondsFine, false);
    dynamicToggle = std::make_unique<SmallToggle> (tree, id ("dyn"), "DYNAMIC", 0u);
    autoToggle = std::make_unique<SmallToggle> (tree, id ("dauto"), "AUTO", 0u);
    sidechainToggle = std::make_unique<SmallToggle> (tree, id ("dsc"), "SC", 0u);
    soloToggle = std::make_unique<SmallToggle> (tree, id ("solo"), "SOLO", 0xffffb547u);
    bypassToggle = std::make_unique<SmallToggle> (tree, id ("byp"), "BYPASS", 0xff6b7487u);

    // A range near 0 dB would leave a newly dynamic band without audible effect, so switching on
    // gives it -4 dB. A range already set, such as -6 or +3, is kept, and switching off changes
    // nothing.
    dynamicToggle->onChange = [this] (bool nowOn)
    {
        if (nowOn && band >= 0 && std::abs (screen.plainValue (bandParamId (band, "drng"))) < 0.05f)
            setComplete (bandParamId (band, "drng"), -4.0f);
    };
    // Solo is exclusive: switching it on clears it on each other band that has it. Those bands
    // have no toggle here, so their parameters are written directly. Switching off leaves the
    // others alone.
    soloToggle->onChange = [this] (bool nowOn)
    {
        if (! nowOn || band < 0)
            return;
        for (int other = 0; other < numBands; ++other)
            if (other != band && screen.plainValue (bandParamId (other, "solo")) > 0.5f)
                setComplete (bandParamId (other, "solo"), 0.0f);
    };

    for (juce::Component* c : std::initializer_list<juce::Component*> { freqKnob.get(), gainKnob.get(), qKnob.get(), thresholdKnob.get(),
                                                                        rangeKnob.get(), attackKnob.get(), releaseKnob.get(),
                                                                        dynamicToggle.get(), autoToggle.get(), sidechainToggle.get(),
                                                                        soloToggle.get(), bypassToggle.get() })
        addAndMakeVisible (c);
    // The new controls have empty bounds and the panel's own size has not changed, so JUCE would
    // not lay them out by itself. refresh() then decides which of them show.
    resized();
    refresh();
}

// A selected band can be switched off elsewhere, for instance by an undo, so both conditions are
// needed until the selection is dropped.
bool BandPanel::isBandShown() const
{
    return band >= 0 && screen.isBandOn (band);
}

// The alpha is written only when the enabled state flips. That holds because a new component
// starts enabled and opaque, which matches the enabled look.
void BandPanel::setEnabledLook (juce::Component* c, bool visible, bool enabled)
{
    if (c == nullptr)
        return;
    c->setVisible (visible);
    if (c->isEnabled() != enabled)
    {
        c->setEnabled (enabled);
        c->setAlpha (enabled ? 1.0f : 0.35f);
    }
}

// Brings the look in line with the band's state. It runs on each editor tick as well as after
// edits, so the chips and the threshold meter repaint only when something they show has changed.
void BandPanel::refresh()
{
    const bool shown = isBandShown();
    // Without a shown band the default state feeds the tests below. Their results then do not
    // matter, as every control they touch is hidden.
    Band st;
    if (shown)
        st = screen.readBand (band);
    const bool gain = typeHasGain (st.type);
    // The dynamic flag can still be set on a type without gain. Its controls are dimmed then,
    // because there is no gain to move.
    const bool dynamic = gain && st.dynamic;

    for (juce::Component* c : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &deleteButton, &typeChip, &slopeChip,
                                                                        &stereoChip, freqKnob.get(), qKnob.get(), soloToggle.get(),
                                                                        bypassToggle.get() })
        setEnabledLook (c, shown, true);
    setEnabledLook (gainKnob.get(), shown, gain);
    setEnabledLook (dynamicToggle.get(), shown, gain);
    for (juce::Component* c : std::initializer_list<juce::Component*> { autoToggle.get(), rangeKnob.get(), attackKnob.get(),
                                                                        releaseKnob.get() })
        setEnabledLook (c, shown, dynamic);
    // Without a sidechain bus (inside the rack) SC has nothing to listen to.
    setEnabledLook (sidechainToggle.get(), shown, dynamic && processor.hasActiveSidechain());
    // With an automatic threshold the knob shows AUTO and is dimmed, as its own value is not in
    // use.
    setEnabledLook (thresholdKnob.get(), shown, dynamic && ! st.autoThreshold);

    if (shown)
    {
        const auto typeText = bandTypeLabel (st.type);
        const auto swatchText = juce::String (band + 1);
        if (typeChip.text != typeText || typeChip.swatchText != swatchText || typeChip.swatchColour != bandColour (band))
        {
            typeChip.text = typeText;
            typeChip.swatchText = swatchText;
            typeChip.swatchColour = bandColour (band);
            typeChip.repaint();
        }
        const bool hasSlope = typeHasSlope (st.type);
        // The stored index can exceed what the current type allows, for example after a type
        // change, so it is limited to the type's steepest slope before the lookup.
        const juce::String slopeText = (st.type < 1 || st.type > 7 || ! hasSlope)
                                           ? juce::String ("NO SLOPE")
                                           : juce::String (slopeDbPerOct (juce::jmin (st.slopeIndex, maxSlopeIndex (st.type)))) + " DB/OCT";
        if (slopeChip.text != slopeText || slopeChip.enabled != hasSlope)
        {
            slopeChip.text = slopeText;
            slopeChip.enabled = hasSlope;
            slopeChip.repaint();
        }
        const auto stereoText = placementLabel (st.stereo);
        if (stereoChip.text != stereoText)
        {
            stereoChip.text = stereoText;
            stereoChip.repaint();
        }
        // Both arrows are always written together, so testing one is enough. With a single band in
        // use there is nowhere to step.
        const bool several = processor.countUsedBands() > 1;
        if (previousButton.enabled != several)
        {
            previousButton.enabled = nextButton.enabled = several;
            previousButton.repaint();
            nextButton.repaint();
        }
        // -1 means no activity to show. Otherwise the detector level from -60 to 0 dB maps to 0 to
        // 1, so -15 dB gives 45 / 60 = 0.75.
        float a = -1.0f;
        if (dynamic)
            a = juce::jlimit (0.0f, 1.0f, (processor.engine.bandDetectorDb[(size_t) band].load() + 60.0f) / 60.0f);
        // A change of 0.01 is 0.6 dB. Going between -1 and any real level is at least a full 1, so
        // the meter always appears and disappears.
        if (std::abs (a - thresholdKnob->activity) > 0.01f)
        {
            thresholdKnob->activity = a;
            thresholdKnob->repaint();
        }
    }
    repaint();
}

// Searches from the current band in the given direction, wrapping round the 24 bands. From band 3
// with only 0 and 3 on, +1 passes 4 to 23 and stops at 0. The step comes before the test, so the
// starting band is reached last, on the 24th turn.
void BandPanel::stepBand (int direction)
{
    if (processor.countUsedBands() == 0)
        return;
    int s = juce::jmax (band, 0);
    for (int i = 0; i < 24; ++i)
    {
        // Adding 24 keeps the left side of the remainder from going negative: from 0 going back,
        // (0 - 1 + 24) % 24 is 23.
        s = (s + direction + 24) % 24;
        if (screen.plainValue (bandParamId (s, "on")) > 0.5f)
            break;
    }
    // The notification is wanted here: the content listens to the screen and answers with
    // selectBand(), which calls setBand() on this panel.
    screen.setSelectedBand (s, juce::sendNotificationSync);
}

juce::String BandPanel::hintText (int n)
{
    const juce::String sep = "  " + dot + "  ";
    if (n > 0)
        return juce::String (n) + (n == 1 ? " BAND" : " BANDS") + " (MAX 24)  " + sep + "  CLICK A BAND TO EDIT IT  " + sep
               + "  DOUBLE-CLICK THE SCREEN TO ADD";
    return "NO BANDS YET  " + sep + "  DOUBLE-CLICK THE SCREEN TO CREATE ONE";
}

void BandPanel::paint (juce::Graphics& g)
{
    g.setColour (vyr::paletteColour (3));
    const bool shown = isBandShown();
    if (shown)
    {
        g.fillRect (432, 12, 1, 64);
        g.fillRect (814, 12, 1, 64);
    }
    // This divider stands left of OUTPUT and SCALE, which stay visible without a band. The two
    // above separate band controls and go with them.
    g.fillRect (906, 12, 1, 64);
    if (! shown)
    {
        g.setColour (vyr::paletteColour (1));
        vyr::drawTrackedText (g, hintText (processor.countUsedBands()), { 20.0f, 30.0f, 860.0f, 16.0f }, vyr::kitFont (10.0f, 2), 2.4f,
                              juce::Justification::centredLeft);
    }
}

// Fixed positions for the 1058 by 88 area the editor gives this panel; nothing scales with the
// size.
void BandPanel::resized()
{
    previousButton.setBounds (14, 12, 24, 28);
    typeChip.setBounds (42, 12, 150, 28);
    nextButton.setBounds (196, 12, 24, 28);
    slopeChip.setBounds (14, 48, 100, 28);
    stereoChip.setBounds (120, 48, 100, 28);
    deleteButton.setBounds (822, 58, 76, 21);
    outputKnob->setBounds (912, 6, 64, 76);
    scaleKnob->setBounds (978, 6, 64, 76);
    // The twelve band controls are made together, so one test covers them all.
    if (freqKnob == nullptr)
        return;
    freqKnob->setBounds (228, 6, 64, 76);
    gainKnob->setBounds (294, 6, 64, 76);
    qKnob->setBounds (360, 6, 64, 76);
    dynamicToggle->setBounds (442, 14, 96, 24);
    autoToggle->setBounds (442, 50, 46, 22);
    sidechainToggle->setBounds (492, 50, 46, 22);
    thresholdKnob->setBounds (544, 6, 64, 76);
    rangeKnob->setBounds (610, 6, 64, 76);
    attackKnob->setBounds (676, 6, 64, 76);
    releaseKnob->setBounds (742, 6, 64, 76);
    soloToggle->setBounds (822, 10, 76, 21);
    bypassToggle->setBounds (822, 34, 76, 21);
}

//==============================================================================
void BandPanel::setComplete (const juce::String& id, float plain)
{
    // An id with no parameter is ignored. The value is in the parameter's own units, such as dB or
    // a list index, not 0 to 1.
    if (auto* p = processor.parameters.getParameter (id))
        vyr::setParameterPlainValue (*p, plain);
}

// Item ids are the type plus one, because JUCE reports 0 for a menu closed without a choice. The
// slope and stereo menus count the same way.
juce::PopupMenu BandPanel::buildTypeMenu (int currentType)
{
    juce::PopupMenu menu;
    for (int t = 0; t < 8; ++t)
        menu.addItem (t + 1, bandTypeLabel (t), true, t == currentType);
    return menu;
}

juce::PopupMenu BandPanel::buildSlopeMenu (int type, int slopeIndex)
{
    juce::PopupMenu menu;
    for (int i = 0; i <= maxSlopeIndex (type); ++i)
        menu.addItem (i + 1, juce::String (slopeDbPerOct (i)) + " dB/oct", true, i == slopeIndex);
    return menu;
}

juce::PopupMenu BandPanel::buildStereoMenu (int placement)
{
    juce::PopupMenu menu;
    for (int i = 0; i < 5; ++i)
        menu.addItem (i + 1, placementLabel (i) + "   (" + stereoDescriptions[i] + ")", true, i == placement);
    return menu;
}

// The result 1 to 8 becomes screen command 10 to 17, so item 3 sends 12. The band is the one the
// menu was opened for, which need not be selected any more.
void BandPanel::applyType (int b, int r)
{
    if (b < 0 || r < 1 || r > 8)
        return;
    // The same rule as the screen's band menu: one grouped edit, one undo step.
    screen.applyBandCommand (b, 10 + r - 1);
    refresh();
}

// The item id less one is the slope index: the third entry stores 2.
void BandPanel::applySlope (int b, int r)
{
    if (b < 0 || r < 1)
        return;
    setComplete (bandParamId (b, "slope"), (float) (r - 1));
    refresh();
}

void BandPanel::applyStereo (int b, int r)
{
    if (b < 0 || r < 1)
        return;
    setComplete (bandParamId (b, "st"), (float) (r - 1));
    refresh();
}

void BandPanel::showTypeMenu()
{
    if (band < 0)
        return;
    // The menu is asynchronous and may outlast the panel, so the callback holds a pointer that
    // turns null when the panel is deleted.
    juce::Component::SafePointer<BandPanel> safe (this);
    // Fixed now, so that a change of selection while the menu is open cannot send the choice to
    // another band.
    const int b = band;
    auto menu = buildTypeMenu (screen.readBand (b).type);
    // The menu is not a child of the chip and would not inherit its look, so it is passed on
    // explicitly.
    menu.setLookAndFeel (&typeChip.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&typeChip), [safe, b] (int r)
        {
            if (safe != nullptr && r != 0)
                safe->applyType (b, r);
        });
}

void BandPanel::showSlopeMenu()
{
    if (band < 0)
        return;
    const auto st = screen.readBand (band);
    // A type without slopes has nothing to offer, so no menu opens.
    if (! typeHasSlope (st.type))
        return;
    juce::Component::SafePointer<BandPanel> safe (this);
    const int b = band;
    auto menu = buildSlopeMenu (st.type, st.slopeIndex);
    menu.setLookAndFeel (&slopeChip.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slopeChip), [safe, b] (int r)
        {
            if (safe != nullptr && r != 0)
                safe->applySlope (b, r);
        });
}

void BandPanel::showStereoMenu()
{
    if (band < 0)
        return;
    juce::Component::SafePointer<BandPanel> safe (this);
    const int b = band;
    auto menu = buildStereoMenu (screen.readBand (b).stereo);
    menu.setLookAndFeel (&stereoChip.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&stereoChip), [safe, b] (int r)
        {
            if (safe != nullptr && r != 0)
                safe->applyStereo (b, r);
        });
}
} // namespace mod_carvo

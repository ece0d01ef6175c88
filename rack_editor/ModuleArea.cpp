/*
 * Paints the large card and turns clicks on it into chain edits or requests to the owner. The
 * number of slots picks one of two pages, and painting and hit testing share the same numbered
 * button rectangles. No page state is stored here: the chain is read again for each paint and
 * click. Toolbar clicks edit the chain directly and then report onChanged, while the buttons of
 * the empty page pass a request on through their own callbacks.
 */
#include "rack_editor/ModuleArea.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "rack/ModuleStandIns.h"
#include "rack_editor/GradientText.h"

namespace
{
constexpr juce::uint32 amber = 0xffffb547;

// Labels with arrows, a star or a middle dot must come through here: juce::String built straight
// from a char pointer expects plain ASCII and would not decode the multi-byte characters.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// A 1 pixel stroke is centred on its path, so the path is moved half a pixel in to cover whole
// pixels. A chip 22 high gets an outline 21 high, starting 0.5 below its top. The width is kept
// from going negative for very narrow chips.
juce::Rectangle<float> outlineRect (juce::Rectangle<float> chip)
{
    return { chip.getX() + 0.5f, chip.getY() + 0.5f, juce::jmax (0.0f, chip.getWidth() - 1.0f), chip.getHeight() - 1.0f };
}
} // namespace

juce::String moduleChipLabel (const ModuleDescriptor& entry, bool withEdition)
{
    const juce::String name (entry.displayName);
    const juce::String edition (entry.edition);
    // Cuts at the first "-" alone, so "A-B-C" gives "B-C"; a name without one leaves this part
    // empty.
    auto label = name.containsChar ('-') ? name.fromFirstOccurrenceOf ("-", false, false) : juce::String();

    if (withEdition && edition.isNotEmpty())
        label << " " << edition;

    return label;
}

ModuleArea::ModuleArea (RackProcessor& p) : processor (p)
{
    // Clicks beside a letterboxed editor pass through the holder and reach ModuleArea::mouseUp.
    editorHolder.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (editorHolder);
}

ModuleArea::~ModuleArea() = default;

juce::String ModuleArea::buttonLabel (int button)
{
    switch (button)
    {
        case 1: return utf8 ("\xe2\x97\x80  UP");
        case 2: return utf8 ("DOWN  \xe2\x96\xb6");
        case 3: return "ON";
        case 4: return "BYPASS";
        case 5: return "REMOVE";
        case 6: return "+  ADD PLUGIN";
        case 7: return "LOAD A ORVEN CHAIN";
        case 8: return utf8 ("\xe2\x9c\xa6  LET MAGIC BUILD IT");
        default: return {};
    }
}

// The toolbar is anchored to the right edge: at width 788, UP spans x 402 to 466 and REMOVE ends
// at 776, 12 short of the edge. The empty page's rectangles are fixed and centred on x 394, half
// of 788, so they do not follow the width. paintEmptyPage repeats some of these coordinates in its
// gradients and outlines, so both places have to change together.
juce::Rectangle<int> ModuleArea::buttonRect (int button) const
{
    const int w = getWidth();

    switch (button)
    {
        case 1: return { w - 386, 11, 64, 26 };
        case 2: return { w - 316, 11, 76, 26 };
        case 3: return { w - 232, 11, 48, 26 };
        case 4: return { w - 176, 11, 78, 26 };
        case 5: return { w - 90, 11, 78, 26 };
        case 6: return { 146, 312, 240, 42 };
        case 7: return { 402, 312, 240, 42 };
        case 8: return { 274, 366, 240, 38 };
        default: return {};
    }
}

int ModuleArea::buttonAt (juce::Point<int> p) const
{
    // Just the buttons of the page on show are tested. Without this, a click beside a letterboxed
    // editor could hit an ADD or MAGIC rectangle that lies inside the editor frame but is not
    // drawn.
    const bool slotPage = processor.getChain().getNumSlots() > 0;
    const int first = slotPage ? 1 : 6;
    const int last = slotPage ? 5 : 8;

    for (int b = first; b <= last; ++b)
        if (buttonRect (b).contains (p))
            return b;

    return 0;
}

// Does not check which page is showing; the two paint methods ask about their own buttons alone.
// Passing true to isMouseOver also counts the mouse being over a child component.
bool ModuleArea::isButtonHot (int button) const
{
    return isMouseOver (true) && buttonRect (button).contains (getMouseXYRelative());
}

void ModuleArea::resized()
{
    // RackContent fits the module editor into a frame of this same size, so the holder's bounds
    // and that calculation must both keep using the frame constants.
    editorHolder.setBounds (moduleEditorFrame());
}

void ModuleArea::mouseMove (const juce::MouseEvent&)
{
    repaint (0, 0, getWidth(), 44);
}

void ModuleArea::mouseExit (const juce::MouseEvent&)
{
    repaint (0, 0, getWidth(), 44);
}

void ModuleArea::mouseUp (const juce::MouseEvent& e)
{
    // Only the left button presses these buttons: a right click must never remove a slot.
    if (! e.mods.isLeftButtonDown())
        return;

    auto& chain = processor.getChain();
    const int n = chain.getNumSlots();
    const int sel = chain.getSelectedSlot();
    // The release point decides, so dragging off a button before letting go cancels the press. On
    // an empty rack buttonAt cannot return 1 to 5, so the slot cases below run with at least one
    // slot in the chain.
    const int b = buttonAt (e.getPosition());

    switch (b)
    {
        // UP and DOWN move a slot when it has a neighbour on that side: with 3 slots and slot 2
        // selected, DOWN leaves the chain alone. ON and BYPASS set a fixed state rather than
        // toggling, so pressing the lit one again keeps it.
        case 1: if (sel > 0) chain.moveSlot (sel, sel - 1); break;
        case 2: if (sel < n - 1) chain.moveSlot (sel, sel + 1); break;
        case 3: chain.setSlotBypassed (sel, false); break;
        case 4: chain.setSlotBypassed (sel, true); break;
        case 5: chain.removeSlot (sel); break;
        // The empty page's buttons return instead of breaking: they have changed nothing yet, so
        // onChanged is not due.
        case 6: if (onAddModule) onAddModule (buttonRect (6)); return;
        case 7: if (onChainMenu) onChainMenu (buttonRect (7)); return;
        case 8: if (onOpenMagic) onOpenMagic(); return;
        default: return;
    }

    if (onChanged)
        onChanged();
}

//==============================================================================
void drawToolbarButton (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text,
                        juce::Colour textColour, juce::Colour outline, juce::Colour fill)
{
    // Fully transparent means "no fill given" and is replaced by the palette colour. A faint fill
    // such as alpha 0.12 is not, and blends with the card beneath.
    g.setColour (fill.isTransparent() ? vyr::paletteColour (9) : fill);
    g.fillRoundedRectangle (r, 7.0f);

    g.setColour (outline);
    g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (0.0f, r.getWidth() - 1.0f),
                              juce::jmax (0.0f, r.getHeight() - 1.0f) },
                            7.0f, 1.0f);

    g.setColour (textColour);
    vyr::drawTrackedText (g, text, r, vyr::kitFont (9.0f, 1), 2.0f, juce::Justification::centred);
}

void ModuleArea::paint (juce::Graphics& g)
{
    vyr::drawCard (g, getLocalBounds().toFloat(), 14.0f);

    // The same list decides the page and is handed to paintSlotPage, which therefore can rely on
    // it having at least one slot.
    const auto slots = processor.getChain().getSlots();

    if (slots.empty())
        paintEmptyPage (g);
    else
        paintSlotPage (g, slots);
}

void ModuleArea::paintEmptyPage (juce::Graphics& g)
{
    const bool light = vyr::lightTheme.load();
    const auto& colours = vyr::productColoursOf (*this);
    const float w = (float) getWidth();

    g.setColour (vyr::paletteColour (0));
    vyr::drawTrackedText (g, "YOUR RACK IS EMPTY", { 0.0f, 150.0f, w, 30.0f }, vyr::kitFont (24.0f, 2), 3.0f,
                          juce::Justification::centred);

    g.setColour (vyr::paletteColour (1));
    vyr::drawFittedLine (g, "Add VYR plugins in any order, like a mixer insert.", { 0.0f, 200.0f, w, 20.0f },
                         vyr::kitFont (13.0f, 0), juce::Justification::centred);
    vyr::drawFittedLine (g, "Or load one of the ORVEN chains to start right away.", { 0.0f, 252.0f, w, 20.0f },
                         vyr::kitFont (13.0f, 0), juce::Justification::centred);

    const auto add = buttonRect (6).toFloat();
    // The gradient runs from x 146 to 386, the left and right edges of buttonRect (6).
    g.setGradientFill (juce::ColourGradient (colours.a(), 146.0f, 0.0f, colours.b(), 386.0f, 0.0f, false));
    g.fillRoundedRectangle (add, 10.0f);
    if (isButtonHot (6))
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRoundedRectangle (add, 10.0f);
    }
    g.setColour (juce::Colours::white);
    vyr::drawTrackedText (g, buttonLabel (6), add, vyr::kitFont (12.0f, 2), 3.0f, juce::Justification::centred);

    const auto load = buttonRect (7).toFloat();
    g.setColour (vyr::paletteColour (9));
    g.fillRoundedRectangle (load, 10.0f);
    g.setColour (isButtonHot (7) ? colours.a() : vyr::paletteColour (3).brighter (0.3f));
    // This is buttonRect (7) moved half a pixel in, written out as numbers, so it has to follow
    // any change there.
    g.drawRoundedRectangle ({ 402.5f, 312.5f, 239.0f, 41.0f }, 10.0f, 1.2f);
    g.setColour (vyr::productColourForTheme (colours));
    vyr::drawTrackedText (g, buttonLabel (7), load, vyr::kitFont (12.0f, 2), 2.5f, juce::Justification::centred);

    const auto magic = buttonRect (8).toFloat();
    {
        juce::ColourGradient stroke (juce::Colour (0xff3fd0ff), 274.0f, 0.0f, juce::Colour (0xffff4fd8), 514.0f, 0.0f, false);
        stroke.addColour (0.5, juce::Colour (0xffa06bff));
        g.setGradientFill (stroke);
        g.drawRoundedRectangle ({ 274.5f, 366.5f, 239.0f, 37.0f }, 10.0f, isButtonHot (8) ? 2.0f : 1.3f);
    }
    g.setColour (juce::Colour (light ? 0xff7a45e8 : 0xffd9b6ff));
    vyr::drawTrackedText (g, buttonLabel (8), magic, vyr::kitFont (11.0f, 2), 2.5f, juce::Justification::centred);

    vyr::drawTrackedLabel (g, "AVAILABLE VYR PLUGINS", { 0.0f, 424.0f, w, 16.0f }, vyr::paletteColour (1), 9.0f, 3.0f,
                           juce::Justification::centred);

    const auto& entries = ModuleCatalog::getDescriptors();
    const int count = (int) entries.size();
    // Splits the catalog over two rows, with the extra chip in the first when the count is odd: 9
    // entries give 5 and 4.
    const int firstRow = (count + 1) / 2;
    const auto chipFont = vyr::kitFont (9.0f, 2);
    constexpr float gap = 8.0f;

    for (int row = 0; row < 2; ++row)
    {
        const int begin = row == 0 ? 0 : firstRow;
        const int end = row == 0 ? firstRow : count;

        juce::Array<float> widths;
        float total = 0.0f;
        for (int i = begin; i < end; ++i)
        {
            // Widths are measured before drawing because the row can be centred only once its
            // total is known. The 16 added leaves 8 pixels on either side of the label. Font and
            // tracking must match the drawing call below, or labels would no longer fit their
            // chips.
            widths.add (vyr::trackedTextWidth (moduleChipLabel (entries[(size_t) i], true), chipFont, 1.2f) + 16.0f);
            total += widths.getLast() + (i > begin ? gap : 0.0f);
        }

        // Three chips 60 wide make 180 plus two gaps of 8, so 196; at width 788 the row starts at
        // 394 - 98 = 296.
        float x = w * 0.5f - total * 0.5f;
        const float top = row == 0 ? 448.0f : 478.0f;

        for (int i = begin; i < end; ++i)
        {
            const auto& entry = entries[(size_t) i];
            const auto colourA = juce::Colour (entry.colourA);
            const juce::Rectangle<float> chip (x, top, widths[i - begin], 22.0f);

            g.setColour (colourA.withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (chip, 6.0f);
            g.setColour (colourA.withAlpha ((juce::uint8) 0x8c));
            g.drawRoundedRectangle (outlineRect (chip), 6.0f, 1.0f);
            g.setColour (light ? colourA.interpolatedWith (juce::Colours::black, 0.35f) : colourA);
            vyr::drawTrackedText (g, moduleChipLabel (entry, true), chip, chipFont, 1.2f, juce::Justification::centred);

            x += chip.getWidth() + gap;
        }
    }
}

void ModuleArea::paintSlotPage (juce::Graphics& g, const RackChain::SlotList& slots)
{
    const bool light = vyr::lightTheme.load();
    const auto& colours = vyr::productColoursOf (*this);
    const int n = (int) slots.size();
    // The selection is read separately from the list, so it is clamped to a valid index. The
    // limits need n of at least 1, which paint() ensures by sending an empty list to the other
    // page.
    const int s = juce::jlimit (0, n - 1, processor.getChain().getSelectedSlot());
    const auto& slot = *slots[(size_t) s];
    const bool bypassed = slot.bypassed.load();
    const auto* entry = slot.descriptor;

    // The title, colours and category come from the descriptor, so a slot without one shows the
    // bare card.
    if (entry == nullptr)
        return;

    const auto colourA = juce::Colour (entry->colourA);
    const auto colourB = juce::Colour (entry->colourB);

    g.setColour (vyr::paletteColour (1));
    // Counts from 1 with two digits: slot index 0 shows "01" and index 9 shows "10".
    vyr::drawFittedLine (g, juce::String (s + 1).paddedLeft ('0', 2), { 14.0f, 10.0f, 24.0f, 28.0f },
                         vyr::kitFont (11.0f, 1), juce::Justification::centredLeft);

    juce::String title (entry->displayName);
    if (juce::String (entry->edition).isNotEmpty())
        title << " " << entry->edition;
    const float tw = drawGradientText (g, title, { 40.0f, 10.0f, 300.0f, 28.0f }, vyr::kitFont (16.0f, 2),
                                       colourA, colourB, 0.4f);

    const auto categoryFont = vyr::kitFont (8.5f, 1);
    const juce::String category (entry->category);
    // The category chip follows the drawn title: the title starts at x 40, so 54 plus its width
    // leaves a gap of 14. A title 120 wide puts the chip at x 174.
    const juce::Rectangle<float> chip (tw + 54.0f, 13.0f, vyr::trackedTextWidth (category, categoryFont, 2.0f) + 22.0f, 22.0f);
    g.setColour (vyr::paletteColour (9));
    g.fillRoundedRectangle (chip, 7.0f);
    g.setColour (vyr::paletteColour (3).brighter (0.2f));
    g.drawRoundedRectangle (outlineRect (chip), 7.0f, 1.0f);
    g.setColour (vyr::paletteColour (1));
    vyr::drawTrackedText (g, category, chip, categoryFont, 2.0f, juce::Justification::centred);

    const auto idleOutline = light ? vyr::paletteColour (3) : vyr::paletteColour (3).brighter (0.25f);
    const auto idleText = juce::Colour (light ? 0xff3b4458 : 0xffa8b2c4);
    const auto disabledText = vyr::paletteColour (2);
    const auto none = juce::Colours::transparentBlack;
    const auto red = juce::Colour (light ? 0xffe0567a : 0xffff6b8b);
    // Gives the outline of a toolbar button: the hot colour under the mouse, otherwise the idle
    // one.
    const auto hotOr = [this, idleOutline] (int b, juce::Colour hot) { return isButtonHot (b) ? hot : idleOutline; };

    auto draw = [&] (int b, juce::Colour text, juce::Colour outline, juce::Colour fill)
    {
        drawToolbarButton (g, buttonRect (b).toFloat(), buttonLabel (b), text, outline, fill);
    };

    // At the ends of the chain UP or DOWN is drawn disabled and without a hover colour. The
    // conditions mirror those in mouseUp, where the same clicks move nothing, and need to stay in
    // step with them.
    if (s > 0)
        draw (1, idleText, hotOr (1, colours.a()), none);
    else
        draw (1, disabledText, idleOutline, none);

    if (s < n - 1)
        draw (2, idleText, hotOr (2, colours.a()), none);
    else
        draw (2, disabledText, idleOutline, none);

    if (! bypassed)
        draw (3, light ? colourA.interpolatedWith (juce::Colours::black, 0.3f) : colourA, colourA, colourA.withAlpha (0.12f));
    else
        draw (3, idleText, hotOr (3, colours.a()), none);

    if (bypassed)
        draw (4, juce::Colour (amber), juce::Colour (amber), juce::Colour (amber).withAlpha (0.14f));
    else
        draw (4, idleText, hotOr (4, juce::Colour (amber)), none);

    draw (5, isButtonHot (5) ? red : idleText, hotOr (5, red), none);

    // The editor frame ends at y 530, so this line at 532 to 546 stays visible below an embedded
    // editor.
    if (bypassed)
        vyr::drawTrackedLabelBold (g, utf8 ("BYPASSED    \xc2\xb7    THIS PLUGIN IS NOT PROCESSING"),
                                   { 12.0f, 532.0f, 764.0f, 14.0f }, juce::Colour (amber), 8.5f, 2.5f,
                                   juce::Justification::centred);

    // A placeholder has no editor: the frame says what it is instead.
    if (rack_standin::isStandIn (slot.processor.get()))
    {
        // These lines lie inside the editor frame and show through because an empty holder paints
        // nothing over them.
        g.setColour (vyr::paletteColour (0));
        vyr::drawFittedLine (g, "This version of VYR-RACK does not have " + juce::String (entry->type) + ".",
                             { 12.0f, 250.0f, 764.0f, 24.0f }, vyr::kitFont (15.0f, 2), juce::Justification::centred);
        g.setColour (vyr::paletteColour (1));
        vyr::drawFittedLine (g, "The slot and its settings are kept as they are; audio passes through unchanged.",
                             { 12.0f, 282.0f, 764.0f, 20.0f }, vyr::kitFont (12.0f, 0), juce::Justification::centred);
    }
}

/*
 * Shows the rack's slots as a fixed column of rows and turns mouse gestures into chain edits.
 * rowAt maps a point to a row or button code, and the mouse handlers share heldRow, switchHeld,
 * dragging and dropIndex from press to release. A press selects a slot or arms its bypass switch,
 * a drag tracks an insertion gap, and the release performs the move, the toggle or the button's
 * action. Painting uses the same pixel grid as the hit tests, so the two must change together.
 */
#include "rack_editor/ChainList.h"

#include "kit/Painters.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "rack_editor/GradientText.h"

#include <cmath>

namespace
{
constexpr int rowLeft = 12;
constexpr int rowRight = 248;
constexpr int rowTop = 64;
// The pitch exceeds the height by 6, the gap between rows: row 0 covers y 64 to 99 and row 1
// starts at 106.
constexpr int rowPitch = 42;
constexpr int rowHeight = 36;

constexpr juce::uint32 magicCyan = 0xff3fd0ff;
constexpr juce::uint32 magicViolet = 0xffa06bff;
constexpr juce::uint32 magicPink = 0xffff4fd8;
constexpr juce::uint32 amber = 0xffffb547;

juce::String twoDigits (int number)
{
    return juce::String (number).paddedLeft ('0', 2);
}

juce::ColourGradient horizontal (juce::Colour a, float x1, juce::Colour b, float x2)
{
    // Both points share y 0, so the colour varies along x alone and the same fill suits a row at
    // any height.
    return juce::ColourGradient (a, x1, 0.0f, b, x2, 0.0f, false);
}
} // namespace

ChainList::ChainList (RackProcessor& p) : processor (p) {}

ChainList::~ChainList() = default;

// Returns a row index, one of the two button codes, or -1 for bare background. A row index may lie
// beyond the filled slots, so callers compare it with the slot count.
int ChainList::rowAt (juce::Point<int> p)
{
    if (p.x >= 130 && p.x < 248 && p.y >= 8 && p.y < 36)
        return magicCode;

    if (p.x < rowLeft)
        return -1;

    // Points in the gaps between rows belong to none: y 110 is in row 1, while y 102 falls through
    // to -1.
    for (int i = 0; i < numRows; ++i)
        if (p.y >= rowTop + rowPitch * i && p.y < rowTop + rowHeight + rowPitch * i && p.x < rowRight)
            return i;

    if (p.y >= 490 && p.y < 526 && p.x < rowRight)
        return addButtonCode;

    return -1;
}

int ChainList::dropIndexAt (int y, int numSlots)
{
    // Gives the gap to insert at, from 0 to numSlots, and switches just past the middle of each
    // row. Row 0 has its middle at y 82, so y 84 gives 0 and y 85 gives 1; with one slot, y 130
    // works out as 2 and is cut to 1.
    const int d = (int) std::floor ((float) (y - 43) / 42.0f);
    return d < 0 ? 0 : juce::jmin (d, numSlots);
}

int ChainList::dropIndexAt (int y) const
{
    return dropIndexAt (y, processor.getChain().getNumSlots());
}

juce::Rectangle<int> ChainList::rowBounds (int row)
{
    return { rowLeft, rowTop + rowPitch * row, rowRight - rowLeft, rowHeight };
}

bool ChainList::isInSwitch (juce::Point<int> p, int row)
{
    // The zone reaches 4 to 5 pixels beyond the drawn switch on each side, which makes the small
    // target easier to hit.
    return p.x >= 191 && p.x <= 222 && p.y >= 71 + rowPitch * row && p.y <= 92 + rowPitch * row;
}

//==============================================================================
void ChainList::mouseMove (const juce::MouseEvent& e)
{
    const int r = rowAt (e.getPosition());

    // Repaints when the hovered target changes, not on every movement.
    if (r != hoverRow)
    {
        hoverRow = r;
        repaint();
    }

    setMouseCursor (r < 0 ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
}

void ChainList::mouseExit (const juce::MouseEvent&)
{
    // Differs from the -1 of bare background, so coming back in over an empty area counts as a
    // change too.
    hoverRow = -2;
    repaint();
}

void ChainList::mouseDown (const juce::MouseEvent& e)
{
    // Clears what an earlier gesture may have left, since mouseDrag and mouseUp act on these
    // fields.
    dragging = false;
    switchHeld = false;
    heldRow = -1;
    dropIndex = -1;

    const auto pos = e.getPosition();
    const int r = rowAt (pos);
    const int n = processor.getChain().getNumSlots();

    // Buttons and empty rows are handled on release. heldRow stays -1 here, so a press on them
    // cannot start a drag.
    if (r < 0 || r >= n)
        return;

    if (e.mods.isRightButtonDown())
    {
        // Selected first, so that the menu opens for the slot that is shown as selected.
        processor.getChain().selectSlot (r);
        if (onChanged)
            onChanged();
        if (onSlotMenu)
            onSlotMenu (r);
        return;
    }

    heldRow = r;

    if (isInSwitch (pos, r))
    {
        // Just arms the switch: the selection stays as it is, and mouseUp does the toggling.
        switchHeld = true;
    }
    else if (processor.getChain().getSelectedSlot() != r)
    {
        processor.getChain().selectSlot (r);
        if (onChanged)
            onChanged();
    }

    repaint();
}

void ChainList::mouseDrag (const juce::MouseEvent& e)
{
    if (heldRow < 0 || switchHeld)
        return;

    if (! dragging)
    {
        // Movement up to 5 pixels after rounding still counts as a click, so an unsteady hand does
        // not reorder the chain.
        if (juce::roundToInt (e.mouseDownPosition.getDistanceFrom (e.position)) <= 5)
            return;

        dragging = true;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }

    const int d = dropIndexAt (e.getPosition().y);

    if (d != dropIndex)
    {
        dropIndex = d;
        repaint();
    }
}

void ChainList::mouseUp (const juce::MouseEvent& e)
{
    const int r = rowAt (e.getPosition());
    const int n = processor.getChain().getNumSlots();

    if (dragging)
    {
        if (dropIndex >= 0)
        {
            // The drop index counts gaps with the held row still in place, and taking that row out
            // moves later ones up by one. Holding row 1 and dropping at gap 3 gives target 2; gaps
            // 1 and 2 both give 1, so nothing moves.
            const int target = dropIndex > heldRow ? dropIndex - 1 : dropIndex;
            if (target != heldRow)
                processor.getChain().moveSlot (heldRow, target);
        }

        dragging = false;
        heldRow = -1;
        dropIndex = -1;
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
        if (onChanged)
            onChanged();
        repaint();
        return;
    }

    // The right button did its work on the press, so its release must not fall through to the
    // button actions.
    if (e.mods.isRightButtonDown())
        return;

    if (r == magicCode)
    {
        if (onOpenMagic)
            onOpenMagic();
        heldRow = -1;
        return;
    }

    // Releasing anywhere on the pressed row completes the toggle; leaving the row cancels it.
    if (switchHeld && r == heldRow)
    {
        const auto slots = processor.getChain().getSlots();
        // The slot list is read anew at release, so the index is checked again before use.
        if (r >= 0 && r < (int) slots.size())
            processor.getChain().setSlotBypassed (r, ! slots[(size_t) r]->bypassed.load());
        if (onChanged)
            onChanged();
    }
    else if ((r == addButtonCode || (r >= n && r < numRows)) && n < RackChain::maxSlots)
    {
        // Reached while the rack has room. The bounds passed on are those of the button or the
        // empty row that was clicked, in this component's coordinates.
        if (onAddModule)
            onAddModule (r == addButtonCode ? addButtonBounds() : rowBounds (r));
    }

    heldRow = -1;
    switchHeld = false;
    repaint();
}

//==============================================================================
void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour)
{
    // Moved in by half a pixel so that the 1-pixel stroke stays inside the rectangle; the width is
    // held at 0 for tiny sizes.
    const juce::Rectangle<float> inner (r.getX() + 0.5f, r.getY() + 0.5f,
                                        juce::jmax (0.0f, r.getWidth() - 1.0f),
                                        juce::jmax (0.0f, r.getHeight() - 1.0f));
    juce::Path outline;
    outline.addRoundedRectangle (inner, corner);

    const float dashes[] = { 4.0f, 4.0f };
    juce::Path dashed;
    // The stroke is turned into a filled outline of 4-pixel dashes with 4-pixel gaps, hence
    // fillPath below.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);

    if (! dashed.isEmpty())
    {
        g.setColour (colour);
        g.fillPath (dashed);
    }
}

void ChainList::paint (juce::Graphics& g)
{
    const bool light = vyr::lightTheme.load();
    const auto& colours = vyr::productColoursOf (*this);

    vyr::drawCard (g, getLocalBounds().toFloat(), 14.0f);

    // One snapshot supplies both the count and the rows, so an index below n is valid for the
    // whole paint.
    const auto slots = processor.getChain().getSlots();
    const int n = (int) slots.size();
    const int s = processor.getChain().getSelectedSlot();

    vyr::drawTrackedLabel (g, "CHAIN", { 16.0f, 10.0f, 120.0f, 16.0f }, vyr::paletteColour (1), 9.5f, 3.0f,
                           juce::Justification::centredLeft);
    vyr::drawTrackedLabel (g, juce::String (n) + " / " + juce::String (RackChain::maxSlots),
                           { 70.0f, 10.0f, 60.0f, 16.0f }, vyr::productColourForTheme (colours), 9.5f, 2.0f,
                           juce::Justification::centredLeft);

    // MAGIC button: halo, three-colour body, label.
    g.setColour (juce::Colour (magicViolet).withAlpha (hoverRow == magicCode ? 0.6f : 0.38f));
    // The halo extends 3 pixels beyond the button body on every side and brightens on hover.
    g.fillRoundedRectangle ({ 127.0f, 5.0f, 124.0f, 34.0f }, 17.0f);
    {
        juce::ColourGradient body (juce::Colour (magicCyan), 130.0f, 0.0f, juce::Colour (magicPink), 248.0f, 0.0f, false);
        body.addColour (0.5, juce::Colour (magicViolet));
        g.setGradientFill (body);
        g.fillRoundedRectangle ({ 130.0f, 8.0f, 118.0f, 28.0f }, 14.0f);
    }
    g.setColour (juce::Colours::white);
    vyr::drawTrackedText (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\xa6  MAGIC")), { 130.0f, 8.0f, 118.0f, 28.0f },
                          vyr::kitFont (10.0f, 2), 2.5f, juce::Justification::centred);

    g.setColour (vyr::paletteColour (0));
    vyr::drawFittedLine (g, processor.getChain().getChainName().toUpperCase(), { 16.0f, 38.0f, 228.0f, 18.0f },
                         vyr::kitFont (11.5f, 2), juce::Justification::centredLeft);

    for (int i = 0; i < numRows; ++i)
    {
        if (i >= n)
            paintEmptyRow (g, i, light);
        else
            paintSlotRow (g, i, *slots[(size_t) i], i == s, light);
    }

    if (dragging && dropIndex >= 0)
    {
        g.setGradientFill (horizontal (colours.a(), 12.0f, colours.b(), 248.0f));
        // The 3-pixel bar is centred in the gap between rows: index 1 puts it at y 101.5 to 104.5,
        // between row 0 ending at 100 and row 1 starting at 106.
        g.fillRoundedRectangle ({ 12.0f, 59.5f + 42.0f * (float) dropIndex, 236.0f, 3.0f }, 1.5f);
    }

    const bool full = n >= RackChain::maxSlots;
    // The layer fades body and label together; at 0.35 the button looks disabled, matching
    // mouseUp, which refuses to add to a full rack.
    g.beginTransparencyLayer (full ? 0.35f : (hoverRow == addButtonCode ? 1.0f : 0.92f));
    g.setGradientFill (horizontal (colours.a(), 12.0f, colours.b(), 248.0f));
    g.fillRoundedRectangle (addButtonBounds().toFloat(), 9.0f);
    g.setColour (juce::Colours::white);
    vyr::drawTrackedText (g, full ? "RACK FULL" : "+  ADD PLUGIN", addButtonBounds().toFloat(),
                          vyr::kitFont (11.0f, 2), 3.0f, juce::Justification::centred);
    g.endTransparencyLayer();
}

void ChainList::paintEmptyRow (juce::Graphics& g, int row, bool light)
{
    const auto& colours = vyr::productColoursOf (*this);
    const auto r = rowBounds (row).toFloat();
    // No hover accent during a drag, so the insertion bar stands out.
    const bool hot = hoverRow == row && ! dragging;

    const auto outline = hot ? colours.a().withAlpha ((juce::uint8) 0xb2)
                             : (light ? vyr::paletteColour (3) : vyr::paletteColour (3).brighter (0.25f));
    drawDashedRoundedRect (g, r, 9.0f, outline);

    g.setColour (hot ? vyr::productColourForTheme (colours) : vyr::paletteColour (2));
    vyr::drawTrackedText (g, "+  EMPTY SLOT", r, vyr::kitFont (9.5f, 1), 2.0f, juce::Justification::centred);
}

void ChainList::paintSlotRow (juce::Graphics& g, int row, const RackChain::Slot& slot, bool selected, bool light)
{
    const float t = (float) (rowTop + rowPitch * row);
    const bool bypassed = slot.bypassed.load();
    const auto* entry = slot.descriptor;
    // A slot without a descriptor falls back to grey and, further down, gets no name or category.
    const auto colourA = juce::Colour (entry != nullptr ? entry->colourA : 0xff808080);
    const auto colourB = juce::Colour (entry != nullptr ? entry->colourB : 0xff808080);

    if (selected)
    {
        g.setColour (colourA.withAlpha (0.22f));
        // Drawn first and 3 pixels larger than the row, so that its rim shows as a glow round the
        // selected slot.
        g.fillRoundedRectangle ({ 9.0f, t - 3.0f, 242.0f, 42.0f }, 11.0f);
    }

    g.setColour (selected ? (light ? juce::Colours::white : juce::Colour (0xff141b27)) : vyr::paletteColour (9));
    g.fillRoundedRectangle ({ 12.0f, t, 236.0f, 36.0f }, 9.0f);

    if (selected)
        g.setColour (colourA);
    else
        g.setColour (hoverRow == row ? vyr::paletteColour (3).brighter (0.4f) : vyr::paletteColour (3));
    g.drawRoundedRectangle ({ 12.5f, t + 0.5f, 235.0f, 35.0f }, 9.0f, selected ? 1.5f : 1.0f);

    g.setColour (vyr::paletteColour (1));
    vyr::drawFittedLine (g, twoDigits (row + 1), { 21.0f, t, 18.0f, 36.0f }, vyr::kitFont (9.5f, 1),
                         juce::Justification::centredLeft);

    if (bypassed)
        g.setColour (vyr::paletteColour (2));
    else
        g.setGradientFill (juce::ColourGradient (colourA, 0.0f, t + 8.0f, colourB, 0.0f, t + 28.0f, false));
    g.fillRoundedRectangle ({ 42.0f, t + 8.0f, 4.0f, 20.0f }, 2.0f);

    if (entry != nullptr)
    {
        // Name and edition are dimmed as one layer, while the bypass label and switch are drawn
        // outside it at full strength.
        g.beginTransparencyLayer (bypassed ? 0.45f : 1.0f);
        drawGradientText (g, entry->displayName, { 54.0f, t + 3.0f, 140.0f, 18.0f }, vyr::kitFont (12.5f, 2),
                          colourA, colourB, 0.4f);
        const juce::String edition (entry->edition);
        // The small line shows the edition, or the category when the module has none.
        vyr::drawTrackedLabel (g, edition.isNotEmpty() ? edition : juce::String (entry->category),
                               { 54.0f, t + 20.0f, 120.0f, 11.0f }, vyr::paletteColour (1), 7.0f, 1.8f,
                               juce::Justification::centredLeft);
        g.endTransparencyLayer();
    }

    if (bypassed)
        vyr::drawTrackedLabelBold (g, "BYPASS", { 108.0f, t + 20.0f, 82.0f, 11.0f }, juce::Colour (amber), 7.0f, 1.4f,
                                   juce::Justification::centredRight);

    const juce::Rectangle<float> track (196.0f, t + 12.0f, 22.0f, 12.0f);
    if (bypassed)
        g.setColour (juce::Colour (light ? 0xffc9d0dc : 0xff2a3242));
    else
        g.setGradientFill (horizontal (colourA, 196.0f, colourB, 218.0f));
    g.fillRoundedRectangle (track, 6.0f);

    g.setColour (bypassed ? vyr::paletteColour (1) : juce::Colours::white);
    // The knob keeps 2 pixels from the track's ends: it covers x 198 to 206 when bypassed and 208
    // to 216 when active, on a track from 196 to 218.
    g.fillEllipse (bypassed ? 198.0f : 208.0f, t + 14.0f, 8.0f, 8.0f);

    g.setColour (hoverRow == row ? vyr::paletteColour (1) : vyr::paletteColour (2));
    // Two columns of three dots form the drag grip at the right edge, past the switch zone that
    // ends at x 222.
    for (float x : { 228.0f, 233.0f })
        for (float dy : { 12.0f, 17.0f, 22.0f })
            g.fillEllipse (x, t + dy, 2.2f, 2.2f);
}

#pragma once

#include "rack/RackProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The left column of the rack window: ten fixed rows (the chain's slots, then empty rows),
    the heading with slot count, chain name and MAGIC button, and the add button. Selects,
    bypasses and reorders slots itself; asks its owner for menus and the MAGIC panel. Laid out
    for 260 x 548; every coordinate is in list coordinates. */
class ChainList : public juce::Component
{
public:
    static constexpr int magicCode = 200;
    static constexpr int addButtonCode = 100;
    static constexpr int numRows = 10;

    explicit ChainList (RackProcessor& processor);
    ~ChainList() override;

    /** Asks for the add-module menu at an area in list coordinates. */
    std::function<void (juce::Rectangle<int>)> onAddModule;
    /** Asks to open the MAGIC panel. */
    std::function<void()> onOpenMagic;
    /** Asks for the slot menu of a slot index. */
    std::function<void (int)> onSlotMenu;
    /** The list changed the chain or the selection. */
    std::function<void()> onChanged;

    /** Hit code of a point: 200 MAGIC button, 0..9 a row, 100 the add button, -1 nothing. */
    static int rowAt (juce::Point<int> p);

    /** Insertion index under y for a chain of n slots, 0..n. */
    static int dropIndexAt (int y, int numSlots);
    int dropIndexAt (int y) const;

    /** Rectangle of row i (slot row or empty row). */
    static juce::Rectangle<int> rowBounds (int row);
    static juce::Rectangle<int> addButtonBounds() { return { 12, 490, 236, 36 }; }

    /** True inside the bypass switch area of slot row i (x 191..222, y 71 + 42 i .. 92 + 42 i). */
    static bool isInSwitch (juce::Point<int> p, int row);

    int getHoverRow() const noexcept { return hoverRow; }
    int getHeldRow() const noexcept { return heldRow; }
    int getDropIndex() const noexcept { return dropIndex; }
    bool isDragging() const noexcept { return dragging; }
    bool isSwitchHeld() const noexcept { return switchHeld; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void paintEmptyRow (juce::Graphics&, int row, bool light);
    void paintSlotRow (juce::Graphics&, int row, const RackChain::Slot& slot, bool selected, bool light);

    RackProcessor& processor;
    int hoverRow = -2;
    int heldRow = -1;
    int dropIndex = -1;
    bool dragging = false;
    bool switchHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainList)
};

/** Dashed outline of a rounded rectangle (dashes 4 on, 4 off, 1 pixel), drawn half a pixel in. */
void drawDashedRoundedRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour);

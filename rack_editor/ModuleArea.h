#pragma once

#include "rack/RackProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The large card right of the chain list. With an empty rack it shows the welcome page (add,
    load a chain, MAGIC, the available modules); otherwise the selected slot's toolbar, with
    the slot's module editor embedded in editorHolder below it. Laid out for 788 x 548. */
class ModuleArea : public juce::Component
{
public:
    /** Where the embedded module editor lives, in area coordinates. */
    static constexpr int frameX = 12, frameY = 44, frameWidth = 764, frameHeight = 486;
    static juce::Rectangle<int> moduleEditorFrame() { return { frameX, frameY, frameWidth, frameHeight }; }

    explicit ModuleArea (RackProcessor& processor);
    ~ModuleArea() override;

    /** Holds the embedded module editor; takes no clicks itself, its children do. */
    juce::Component editorHolder;

    /** Asks for the add-module menu at an area in area coordinates. */
    std::function<void (juce::Rectangle<int>)> onAddModule;
    /** Asks for the chain menu (the owner shows it at the header's chain box). */
    std::function<void (juce::Rectangle<int>)> onChainMenu;
    /** Asks to open the MAGIC panel. */
    std::function<void()> onOpenMagic;
    /** The toolbar changed the chain. */
    std::function<void()> onChanged;

    /** Button rectangles: 1 UP, 2 DOWN, 3 ON, 4 BYPASS, 5 REMOVE (slot page), 6 ADD, 7 LOAD,
        8 MAGIC (empty page); empty outside 1..8. */
    juce::Rectangle<int> buttonRect (int button) const;

    /** The button of the current face under a point, 0 for none. */
    int buttonAt (juce::Point<int> p) const;

    /** The mouse is over the area and inside that button. */
    bool isButtonHot (int button) const;

    /** Label of a button (1..8), empty otherwise. */
    static juce::String buttonLabel (int button);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void paintEmptyPage (juce::Graphics&);
    void paintSlotPage (juce::Graphics&, const RackChain::SlotList&);

    RackProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleArea)
};

/** A toolbar button face: rounded fill (palette entry 9 when fill is transparent), outline,
    centred tracked label. */
void drawToolbarButton (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text,
                        juce::Colour textColour, juce::Colour outline, juce::Colour fill);

/** The chip label of a catalog entry: the display name after its first "-", plus a space and
    the edition when there is one ("MURLE", "INTONA PRO"). */
juce::String moduleChipLabel (const ModuleDescriptor& entry, bool withEdition);

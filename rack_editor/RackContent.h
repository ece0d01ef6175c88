#pragma once

#include "kit/Header.h"
#include "magic/MagicPanel.h"
#include "rack/FactoryChains.h"
#include "rack/RackProcessor.h"
#include "rack_editor/ChainList.h"
#include "rack_editor/ModuleArea.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

/** Everything the rack window shows, at the design size 1100 x 700: header with the chain box,
    chain list, module area with the selected slot's module editor, the MAGIC panel over the
    module area, footer and update banner. Owns the embedded module editor. */
class RackContent : public juce::Component
{
public:
    RackContent (RackProcessor& processor, std::function<void()> onThemeChanged);
    ~RackContent() override;

    /** Shows the chain name, records counter and selection, rebuilds the module view when
        needed and repaints the list and the area. */
    void refresh();

    /** Embeds, replaces, dims or removes the selected slot's module editor. The editor is only
        recreated when the selected slot id changed, none is embedded, or force is set. */
    void rebuildModuleView (bool force);

    /** Drops the embedded module editor, telling its processor first. */
    void removeModuleView();

    /** Shows the MAGIC panel in its ready state. */
    void openMagic();

    /** The per-tick work of the rack window (MAGIC, chain changes, theme, slow poll). */
    void tick();

    //============================================================================== menus
    /** Menu contents, built from the rack's state of the moment (tests read them). */
    juce::PopupMenu buildRackMenu() const;
    juce::PopupMenu buildSlotMenu (int slot) const;
    juce::PopupMenu buildChainMenu (const std::vector<FactoryChain>& factory, const juce::Array<juce::File>& userFiles) const;
    juce::PopupMenu buildAddModuleMenu() const;

    /** Options of the slot and add-module menus: at a screen area (an empty one at a point),
        drawn at the window's scale like the menus opened at a component, gone with this view. */
    juce::PopupMenu::Options menuOptionsAt (juce::Rectangle<int> screenArea);

    void showRackMenu();
    void showSlotMenu (int slot);
    void showChainMenu (juce::Component& target);
    void showAddModuleMenu (juce::Rectangle<int> screenArea);

    /** Result handlers, called with the chosen id (0 = dismissed). */
    void handleRackMenuResult (int id);
    void handleSlotMenuResult (int id, int slot, bool bypassedWhenOpened);
    /** The slot menu's result for the slot with that id, wherever it is now; nothing when it left
        the chain while the menu was open (a host restore, an edit from another view). */
    void handleSlotMenuResultForSlotId (int id, int slotId, bool bypassedWhenOpened);
    void handleChainMenuResult (int id, const juce::Array<juce::File>& userFilesWhenOpened);
    /** Tells the user what the last chain load left to say (nothing loaded, placeholders), if anything. */
    void showLoadMessage();
    void handleAddModuleResult (int id);

    /** The name a chain file is listed under: its file name without the extension. */
    static juce::String chainFileTitle (const juce::File& file);

    /** The web-site name of the rack menu's "Visit" item. */
    static juce::String makerSiteName();

    //============================================================================== save dialog
    void showSaveChainDialog();

    /** What the save dialog proposes for a chain name. */
    static juce::String proposedChainName (const juce::String& chainName);

    /** The dialog's completion: saves under name when result is 1. True when a file was written. */
    bool finishSaveChainDialog (int result, const juce::String& name);

    /** The open save dialog, null when none. */
    juce::AlertWindow* getSaveDialog() const { return saveDialog.getComponent(); }

    //============================================================================== parts
    vyr::Header& getHeader() { return header; }
    ChainList& getChainList() { return chainList; }
    ModuleArea& getModuleArea() { return moduleArea; }
    MagicPanel& getMagicPanel() { return magicPanel; }
    juce::AudioProcessorEditor* getModuleEditor() const { return moduleEditor.get(); }
    int getModuleSlotId() const { return moduleSlotId; }
    bool isBannerShown() const { return bannerShown; }

    /** The update banner's pill, in content coordinates. */
    juce::Rectangle<float> bannerBounds() const;

    static juce::String footerText();
    static juce::String footerSlogan();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onThemeChanged;

private:
    bool updateAvailable() const;
    void handleSlotReleased (juce::AudioProcessor* module);

    RackProcessor& processor;
    vyr::Header header;
    ChainList chainList;
    ModuleArea moduleArea;
    MagicPanel magicPanel;

    std::unique_ptr<juce::AudioProcessorEditor> moduleEditor;
    juce::AudioProcessor* moduleProcessor = nullptr;
    int moduleSlotId = 0;

    int lastChangeCounter = -1;
    int lastSelectedSlot = -1;
    int tickCounter = 0;
    bool lastLightTheme = false;
    bool bannerShown = false;

    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackContent)
};

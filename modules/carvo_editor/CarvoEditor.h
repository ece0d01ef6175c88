#pragma once

// The equaliser's editor: the kit shell around one content view with the curve screen, the
// band panel, the history and A/B buttons and the phase selector.

#include "kit/Header.h"
#include "kit/Kit.h"
#include "kit/ModuleEditor.h"
#include "kit/Segmented.h"
#include "modules/carvo_editor/BandPanel.h"
#include "modules/carvo_editor/CarvoScreen.h"
#include "modules/carvo_editor/CarvoWidgets.h"

VYR_KIT_INSTANCE (vyr_carvo, "VYR-CARVO")

namespace mod_carvo
{
class CarvoProcessor;

class CarvoContent : public juce::Component
{
public:
    CarvoContent (CarvoProcessor& processor, std::function<void()> themeCallback);
    ~CarvoContent() override;

    CarvoProcessor& processor;
    vyr::Header header { "VYR-CARVO", "PRECISION VOCAL EQ" };
    CarvoScreen screen;
    BandPanel bandPanel;
    ActionButton undoButton { {}, ActionButton::undoKind }, redoButton { {}, ActionButton::redoKind };
    ActionButton slotAButton { "A", ActionButton::textKind }, slotBButton { "B", ActionButton::textKind };
    ActionButton copyButton { {}, ActionButton::copyKind };
    vyr::Segmented phaseSelector;
    int selectedBand = -1;
    int shownBandCount = -1;

    /** The one way the selection changes; a band that is off selects nothing. */
    void selectBand (int band);
    void refreshHistoryButtons();
    void refreshPresetName();

    void onUndo();
    void onRedo();
    void onSelectA();
    void onSelectB();
    void onCopyToOtherSlot();

    /** The editor's tick on this content. */
    void tick();

    //==============================================================================
    // The gear's settings menu and the rename dialog.
    void showSettingsMenu();
    void handleSettingsMenuResult (int id);
    void showRenameDialog();

    /** The latency in ms (as menu text) of linear-phase resolution choice 0..3 at a rate. */
    static juce::String latencyText (int choice, double sampleRate);
    static juce::PopupMenu buildSettingsMenu (const juce::String& instanceName, int speed, int rangeDb, int resolution,
                                              double sampleRate);

    /** The rename dialog's result: with OK and the content still there, the trimmed text cut to
        24 characters becomes the instance's name (empty clears it). */
    static void applyRename (juce::Component::SafePointer<CarvoContent> content, int result, const juce::String& text);

    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    class RenameCallback;
    int currentResolution() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CarvoContent)
};

class CarvoEditor : public vyr::ModuleEditor
{
public:
    static constexpr juce::uint32 colourA = 0xffff4fc4;
    static constexpr juce::uint32 colourB = 0xff4fb8ff;

    explicit CarvoEditor (CarvoProcessor& owner);
    ~CarvoEditor() override;

    CarvoContent& getCarvoContent() const { return contentAs<CarvoContent>(); }

    void tick() override;
};
} // namespace mod_carvo

/*
 * Lays out the equaliser's main view and keeps the curve screen, the band panel and the history
 * buttons in step. Every change of selection passes through selectBand(), which informs the screen
 * and the panel; undo, redo and slot changes call it again because they may have switched the
 * selected band off. A regular tick catches changes made elsewhere, such as a band being turned
 * off. The settings menu and rename dialog finish asynchronously and check that the view still
 * exists before they act. The editor class at the end owns this view and forwards its tick.
 */
#include "modules/carvo_editor/CarvoEditor.h"

#include "kit/ModuleHeader.h"
#include "kit/Painters.h"
#include "kit/ParameterValue.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "modules/carvo/CarvoParameters.h"
#include "modules/carvo/CarvoProcessor.h"
#include "modules/carvo_editor/MatchPanel.h"

#include <cmath>

namespace mod_carvo
{
// The band panel keeps a reference to the screen, so the screen has to stay declared before it in
// the class.
CarvoContent::CarvoContent (CarvoProcessor& p, std::function<void()> themeCallback)
    : processor (p),
      screen (p),
      bandPanel (p, screen),
      phaseSelector (p.parameters, "phase", { "ZERO LATENCY", "LINEAR PHASE" })
{
    for (juce::Component* c : std::initializer_list<juce::Component*> { &header, &screen, &bandPanel, &undoButton, &redoButton,
                                                                        &slotAButton, &slotBButton, &copyButton, &phaseSelector })
        addAndMakeVisible (c);

    vyr::wireModuleHeader (header, processor.presets, std::move (themeCallback), [this] { showSettingsMenu(); },
                           [this] { selectBand (-1); });
    // Selections made on the screen or by the panel's arrows arrive here and are passed on to the
    // panel.
    screen.onBandSelected = [this] (int band) { selectBand (band); };
    undoButton.onClick = [this] { onUndo(); };
    redoButton.onClick = [this] { onRedo(); };
    slotAButton.onClick = [this] { onSelectA(); };
    slotBButton.onClick = [this] { onSelectB(); };
    copyButton.onClick = [this] { onCopyToOtherSlot(); };

    // keyPressed() receives its shortcuts only if this component can take the focus.
    setWantsKeyboardFocus (true);
    selectBand (-1);
    setSize (1100, 700);
    refreshHistoryButtons();
}

CarvoContent::~CarvoContent()
{
    // The callback captures this and reaches the band panel, which is destroyed before the screen,
    // so it is cut first.
    screen.onBandSelected = nullptr;
}

void CarvoContent::selectBand (int n)
{
    // A band that is off counts as no selection, so callers may pass an old number without
    // checking it.
    if (n >= 0 && ! screen.isBandOn (n))
        n = -1;
    if (n < 0)
        n = -1;
    selectedBand = n;
    // No notification, or the screen would call back into this method through onBandSelected.
    screen.setSelectedBand (n, juce::dontSendNotification);
    bandPanel.setBand (n);
    screen.repaint();
}

void CarvoContent::refreshPresetName()
{
    vyr::refreshPresetBox (header, processor.presets);
    // A preset can change which bands are on and what they hold, so the old selection is dropped
    // rather than carried over.
    selectBand (-1);
}

void CarvoContent::refreshHistoryButtons()
{
    undoButton.enabled = processor.canUndo();
    redoButton.enabled = processor.canRedo();
    slotAButton.lit = processor.getActiveSlot() == 0;
    slotBButton.lit = processor.getActiveSlot() == 1;
    for (auto* b : { &undoButton, &redoButton, &slotAButton, &slotBButton })
        b->repaint();
}

void CarvoContent::onUndo()
{
    processor.undo();
    // The undo may have switched the selected band off; selecting it again either refreshes the
    // panel or clears the selection.
    selectBand (selectedBand);
    refreshHistoryButtons();
}

void CarvoContent::onRedo()
{
    processor.redo();
    selectBand (selectedBand);
    refreshHistoryButtons();
}

void CarvoContent::onSelectA()
{
    // switchAB() swaps to whichever slot is not active, so it may only run from slot B here.
    // Without the test, clicking A while on A would leave A.
    if (processor.getActiveSlot() == 1)
    {
        processor.switchAB();
        selectBand (selectedBand);
    }
    refreshHistoryButtons();
}

void CarvoContent::onSelectB()
{
    // The mirror of onSelectA(): only a switch from slot A leads to B.
    if (processor.getActiveSlot() == 0)
    {
        processor.switchAB();
        selectBand (selectedBand);
    }
    refreshHistoryButtons();
}

void CarvoContent::onCopyToOtherSlot()
{
    processor.copyToOtherSlot();
    refreshHistoryButtons();
}

// Returning true consumes the key. All others return false, so that JUCE can offer them to the
// parent components. Delete and backspace are consumed only while a band is selected.
bool CarvoContent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if ((code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey) && selectedBand >= 0)
    {
        screen.removeBand (selectedBand);
        return true;
    }
    const auto mods = key.getModifiers();
    if (! mods.isCtrlDown())
        return false;
    // Ctrl+Z undoes, and Ctrl+Shift+Z redoes just like Ctrl+Y. Both letter cases are tested
    // because the key code may come as either.
    if (code == 'Z' || code == 'z')
    {
        if (mods.isShiftDown())
            processor.redo();
        else
            processor.undo();
    }
    else if (code == 'Y' || code == 'y')
        processor.redo();
    else
        return false;
    // Reached only after an undo or redo, which needs the same follow-up as the buttons.
    selectBand (selectedBand);
    refreshHistoryButtons();
    return true;
}

void CarvoContent::tick()
{
    screen.tick();
    if (auto& match = screen.getMatchPanel(); match.isVisible())
        match.tick();
    screen.repaint();
    // A band can go off without passing through here, for instance by automation. This comes
    // before the panel's refresh so that it does not work on a stale selection.
    if (selectedBand >= 0 && ! screen.isBandOn (selectedBand))
        selectBand (-1);
    const int n = processor.countUsedBands();
    // The count starts at -1, which no real count equals, so the first tick always takes this
    // branch. The panel's hint shows the number.
    if (n != shownBandCount)
    {
        shownBandCount = n;
        bandPanel.repaint();
    }
    bandPanel.refresh();
    refreshHistoryButtons();
}

void CarvoContent::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto& colours = vyr::productColoursOf (*this);
    g.fillAll (vyr::paletteColour (10));
    {
        // A radial glow centred at 12 percent of the width on the top edge, x = 132 at 1100 wide,
        // fading to nothing about 710 pixels out. The second one mirrors it from the bottom right.
        juce::ColourGradient halo (colours.a().withAlpha ((juce::uint8) (vyr::lightTheme ? 41 : 33)), 0.12f * w, 0.0f,
                                   colours.a().withAlpha ((juce::uint8) 0), 0.12f * w + 700.0f, 120.0f, true);
        g.setGradientFill (halo);
        g.fillAll();
    }
    {
        juce::ColourGradient halo (colours.b().withAlpha ((juce::uint8) 41), 0.92f * w, h,
                                   colours.b().withAlpha ((juce::uint8) 0), 0.92f * w + 800.0f, h - 120.0f, true);
        g.setGradientFill (halo);
        g.fillAll();
    }
    // The cards lie behind the children and must follow resized(): this one leaves 11 pixels
    // beside the screen and 10 above and below, and the next matches the band panel exactly.
    vyr::drawCard (g, { 21.0f, 104.0f, 1058.0f, 458.0f }, 14.0f);
    vyr::drawCard (g, { 21.0f, 570.0f, 1058.0f, 88.0f }, 14.0f);
    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);
    g.setColour (vyr::paletteColour (1));
    const juce::Rectangle<float> footer (26.0f, 664.0f, juce::jmax (0.0f, w - 52.0f), 36.0f);
    const auto font = vyr::kitFont (10.5f, 0);
    vyr::drawTrackedText (g, "VYR-CARVO   v2.0.0", footer, font, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, "SHAPE EVERY FREQUENCY.", footer, font, 3.5f, juce::Justification::centredRight);
}

// Fixed positions for the 1100 by 700 size set in the constructor; only the header follows the
// width.
void CarvoContent::resized()
{
    header.setBounds (0, 0, getWidth(), 92);
    undoButton.setBounds (130, 29, 34, 34);
    redoButton.setBounds (168, 29, 34, 34);
    slotAButton.setBounds (214, 29, 30, 34);
    slotBButton.setBounds (246, 29, 30, 34);
    copyButton.setBounds (280, 29, 34, 34);
    screen.setBounds (32, 114, 1036, 438);
    bandPanel.setBounds (21, 570, 1058, 88);
    phaseSelector.setBounds (556, 669, 262, 26);
}

//==============================================================================
juce::String CarvoContent::latencyText (int choice, double fs)
{
    // The length grows with the rate, doubling above 50 kHz and again above 100 kHz, but stops at
    // 16384. The delay is half of it plus 256 samples. Choice 1 at 48 kHz gives 2048 + 256 = 2304
    // samples, or 48 ms. At 96 kHz choices 2 and 3 both reach the limit and show 88 ms. The rate
    // must be above zero, as it divides.
    static const int lengths[] { 2048, 4096, 8192, 16384 };
    const int k = fs > 100000.0 ? 4 : fs > 50000.0 ? 2 : 1;
    const int length = juce::jmin (16384, k * lengths[juce::jlimit (0, 3, choice)]);
    const double latency = length / 2 + 256;
    return juce::String ((int) std::nearbyint (latency * 1000.0 / fs));
}

// The ids are a contract with handleSettingsMenuResult(): 1 and 2 are actions, speeds start at 10,
// ranges are the dB value plus 20, resolutions start at 50. The groups must not overlap.
juce::PopupMenu CarvoContent::buildSettingsMenu (const juce::String& instanceName, int speed, int range, int resolution, double fs)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Reset all bands (flat)");
    menu.addItem (2, "Rename this instance...  (" + instanceName + ")");
    menu.addSeparator();
    juce::PopupMenu speedMenu;
    const char* speeds[] { "Slow", "Medium", "Fast" };
    for (int i = 0; i < 3; ++i)
        speedMenu.addItem (10 + i, speeds[i], true, speed == i);
    menu.addSubMenu ("Analyzer speed", speedMenu);
    juce::PopupMenu rangeMenu;
    // 6, 12 and 18 dB become ids 26, 32 and 38, which the handler turns back by subtracting 20.
    for (int r : { 6, 12, 18 })
        rangeMenu.addItem (r + 20, juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + juce::String (r) + " dB", true, range == r);
    menu.addSubMenu ("Display range", rangeMenu);
    juce::PopupMenu resolutionMenu;
    const char* names[] { "Low", "Medium", "High", "Max" };
    for (int i = 0; i < 4; ++i)
        resolutionMenu.addItem (50 + i, juce::String (names[i]) + "   (" + latencyText (i, fs) + " ms latency)", true, resolution == i);
    menu.addSubMenu ("Linear phase resolution", resolutionMenu);
    menu.addSeparator();
    menu.addItem (vyr::visitSiteItemId, vyr::visitSiteItemText());
    return menu;
}

int CarvoContent::currentResolution() const
{
    // The raw value is a float holding a list index, so it is rounded; 0 is the fallback if the
    // parameter does not exist.
    if (auto* v = processor.parameters.getRawParameterValue ("lpres"))
        return juce::roundToInt (v->load());
    return 0;
}

void CarvoContent::showSettingsMenu()
{
    juce::Component::SafePointer<CarvoContent> safe (this);
    auto menu = buildSettingsMenu (processor.getInstanceName(), screen.getAnalyzer().getSpeed(), screen.getDisplayRange(),
                                   currentResolution(), processor.sampleRate());
    menu.setLookAndFeel (&header.menuButton.getLookAndFeel());
    // The menu closes later, perhaps after the editor has gone, hence the safe pointer. Closing it
    // without a choice gives 0, which is in none of the handler's ranges.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&header.menuButton), [safe] (int id)
        {
            if (safe != nullptr)
                safe->handleSettingsMenuResult (id);
        });
}

void CarvoContent::handleSettingsMenuResult (int id)
{
    if (id == 1)
    {
        // Only the on switches are cleared. Frequency, gain and the other settings of each band
        // keep their values.
        for (int b = 0; b < numBands; ++b)
            if (auto* p = processor.parameters.getParameter (bandParamId (b, "on")))
                vyr::setParameterPlainValue (*p, 0.0f);
        selectBand (-1);
    }
    else if (id == 2)
        showRenameDialog();
    else if (id >= 10 && id <= 12)
        screen.getAnalyzer().setSpeed (id - 10);
    else if (id >= 26 && id <= 38)
        screen.setDisplayRange (id - 20);
    else if (id >= 50 && id <= 53)
    {
        if (auto* p = processor.parameters.getParameter ("lpres"))
            vyr::setParameterPlainValue (*p, (float) (id - 50));
    }
    else if (id == vyr::visitSiteItemId)
        vyr::handleHeaderMenuResult (id);
}

// Carries the dialog's result to applyRename(). Both pointers are safe ones, because the content
// or the window may be gone by the time the modal state ends.
class CarvoContent::RenameCallback : public juce::ModalComponentManager::Callback
{
public:
    RenameCallback (CarvoContent& c, juce::AlertWindow& w) : content (&c), window (&w) {}

    void modalStateFinished (int result) override
    {
        CarvoContent::applyRename (content, result, window != nullptr ? window->getTextEditorContents ("name") : juce::String());
    }

private:
    juce::Component::SafePointer<CarvoContent> content;
    juce::Component::SafePointer<juce::AlertWindow> window;
};

void CarvoContent::showRenameDialog()
{
    // Not leaked: the last argument of enterModalState() below has the window deleted on
    // dismissal, and the modal manager owns the callback.
    auto* window = new juce::AlertWindow ("Rename", "Name shown in COMPARE and EQ MATCH on other tracks:",
                                          juce::MessageBoxIconType::NoIcon, this);
    // The editor's look: themed like its other dialogs, and dismissed when the editor closes.
    window->setLookAndFeel (&getLookAndFeel());
    window->addTextEditor ("name", processor.getUserInstanceName());
    // The button values become the modal result, so Return gives 1 and applies the name, while
    // Escape gives 0 and leaves it unchanged.
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true, new RenameCallback (*this, *window), true);
}

// Static and given a safe pointer, so it can be called even when the content no longer exists.
void CarvoContent::applyRename (juce::Component::SafePointer<CarvoContent> content, int result, const juce::String& text)
{
    if (result != 1 || content == nullptr)
        return;
    // Trimming comes before the cut, so leading blanks do not use up any of the 24 characters.
    content->processor.setInstanceName (text.trim().substring (0, 24));
}

//==============================================================================
CarvoEditor::CarvoEditor (CarvoProcessor& owner)
    : vyr::ModuleEditor (owner, vyr::vyr_carvo::kit(), { colourA, colourB })
{
    setModuleContent (std::make_unique<CarvoContent> (owner, themeCallback()));
}

CarvoEditor::~CarvoEditor()
{
    // The content goes here, before the base class's own destructor begins.
    deleteContent();
}

void CarvoEditor::tick()
{
    // There may be no content to tick. The cast relies on the constructor installing a
    // CarvoContent and nothing else.
    if (auto* c = getModuleContent())
        static_cast<CarvoContent*> (c)->tick();
}
} // namespace mod_carvo

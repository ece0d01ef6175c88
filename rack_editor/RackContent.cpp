/*
 * Builds the rack window's content, wires its parts together through callbacks and keeps the
 * selected slot's module editor embedded in the module area. Edits from the list or toolbar call
 * refresh() at once; other changes are found by tick(), which compares the chain's change count
 * and selection with the values refresh() stored. refresh() leads to rebuildModuleView(), which
 * keeps an existing editor while the same slot stays selected. An editor has to go before its
 * processor does, so the chain's release handler and the destructor both lead to
 * removeModuleView().
 */
#include "rack_editor/RackContent.h"

#include "kit/OpenExternal.h"
#include "kit/SharedGfx.h"
#include "kit/Theme.h"
#include "kit/UpdateSettings.h"
#include "rack/UpdateChecker.h"

namespace
{
constexpr int bannerTop = 672;
constexpr int bannerWidth = 350;
constexpr int bannerHeight = 21;
} // namespace

RackContent::RackContent (RackProcessor& p, std::function<void()> themeCallback)
    : onThemeChanged (std::move (themeCallback)),
      processor (p),
      header ("VYR-RACK", "VOCAL CHAIN STUDIO"),
      chainList (p),
      moduleArea (p),
      magicPanel (p)
{
    addAndMakeVisible (header);
    addAndMakeVisible (chainList);
    addAndMakeVisible (moduleArea);

    header.presetBox.caption = "CHAIN";
    header.presetBox.captionWidth = 50.0f;
    header.presetBoxWidth = 214;

    header.presetBox.onClick = [this] { showChainMenu (header.presetBox); };
    header.prevButton.onClick = [this] { processor.getChainStore().stepChain (-1); refresh(); showLoadMessage(); };
    header.nextButton.onClick = [this] { processor.getChainStore().stepChain (1); refresh(); showLoadMessage(); };
    header.menuButton.onClick = [this] { showRackMenu(); };
    header.themeToggle.onChange = [this]
    {
        // Stored first, so the next tick() does not take this switch for a new theme change and
        // call onThemeChanged again.
        lastLightTheme = vyr::lightTheme.load();
        if (onThemeChanged)
            onThemeChanged();
        // Module editors read the theme when they are built, so the embedded one is rebuilt.
        rebuildModuleView (true);
    };

    chainList.onChanged = [this] { refresh(); };
    // The area arrives in the list's own coordinates and is converted to screen coordinates for
    // the menu; the module area's callback does the same with its own.
    chainList.onAddModule = [this] (juce::Rectangle<int> area) { showAddModuleMenu (chainList.localAreaToGlobal (area)); };
    chainList.onSlotMenu = [this] (int slot) { showSlotMenu (slot); };
    moduleArea.onChanged = [this] { refresh(); };
    moduleArea.onAddModule = [this] (juce::Rectangle<int> area) { showAddModuleMenu (moduleArea.localAreaToGlobal (area)); };
    moduleArea.onChainMenu = [this] (juce::Rectangle<int>) { showChainMenu (header.presetBox); };

    // Added hidden and after the other children, so once shown it lies on top of the module area,
    // whose bounds it shares.
    addChildComponent (magicPanel);

    moduleArea.onOpenMagic = [this] { openMagic(); };
    // This copies the function as it is now, so it has to come after the assignment above.
    chainList.onOpenMagic = moduleArea.onOpenMagic;
    magicPanel.onStateChange = [this] { refresh(); };
    magicPanel.onClose = [this] { refresh(); };

    // The handler captures this, so the destructor clears it before anything else is taken down.
    processor.getChain().setSlotReleasedHandler ([this] (juce::AudioProcessor* module) { handleSlotReleased (module); });

    setSize (1100, 700);

    lastLightTheme = vyr::lightTheme.load();
    refresh();
}

RackContent::~RackContent()
{
    processor.getChain().setSlotReleasedHandler (nullptr);
    removeModuleView();

    // A save dialog still open must not outlive the look-and-feel it borrowed; its callback
    // finds this content gone and does nothing.
    if (auto* dialog = saveDialog.getComponent())
    {
        dialog->setLookAndFeel (nullptr);
        dialog->exitModalState (0);
    }
}

void RackContent::handleSlotReleased (juce::AudioProcessor* module)
{
    // Slots other than the embedded one can go without touching the editor. The null test matters
    // because moduleProcessor is itself null while nothing is embedded.
    if (module != nullptr && module == moduleProcessor)
        removeModuleView();
}

//==============================================================================
void RackContent::refresh()
{
    header.presetBox.setName (processor.getChain().getChainName());
    // Storing both values here keeps the next tick() from refreshing again for a change already
    // shown.
    lastChangeCounter = processor.getChain().getChangeCount();
    lastSelectedSlot = processor.getChain().getSelectedSlot();
    rebuildModuleView (false);
    chainList.repaint();
    moduleArea.repaint();
}

void RackContent::rebuildModuleView (bool force)
{
    const auto slots = processor.getChain().getSlots();
    auto& holder = moduleArea.editorHolder;

    if (slots.empty())
    {
        removeModuleView();
        holder.setVisible (false);
        return;
    }

    const int n = (int) slots.size();
    const auto& slot = *slots[(size_t) juce::jlimit (0, n - 1, processor.getChain().getSelectedSlot())];

    holder.setVisible (true);
    // The component keeps its alpha in 8 bits, so compare at that resolution.
    const float alpha = slot.bypassed.load() ? 0.45f : 1.0f;
    // For example 0.45 is stored as 115 of 255 and reads back as about 0.451; a plain float
    // comparison would differ on each refresh.
    if (juce::roundToInt (holder.getAlpha() * 255.0f) != juce::roundToInt (alpha * 255.0f))
        holder.setAlpha (alpha);

    // The slot is recognised by its id, not its position in the chain. Visibility and alpha are
    // set above this return, so a bypass change shows without rebuilding the editor.
    if (! force && moduleEditor != nullptr && moduleSlotId == slot.id)
        return;

    removeModuleView();

    if (slot.processor == nullptr)
        return;

    auto* editor = slot.processor->createEditorIfNeeded();
    if (editor == nullptr)
        return;

    // moduleEditor owns the editor, while moduleProcessor only borrows the processor and must be
    // cleared before that is destroyed.
    moduleEditor.reset (editor);
    moduleProcessor = slot.processor.get();
    moduleSlotId = slot.id;

    editor->setResizable (false, false);

    // Scale to fit the frame, keeping the editor's aspect; letterboxed and centred.
    constexpr int frameW = ModuleArea::frameWidth;
    constexpr int frameH = ModuleArea::frameHeight;
    // The width is tried first. A 1000 x 600 editor becomes 764 x 458 and fits; a square one would
    // be 764 high, so it is limited to 486 x 486 and placed at x 382 - 243 = 139. The minimum of 1
    // avoids dividing by zero for an editor without a size.
    const double aspect = (double) juce::jmax (editor->getWidth(), 1) / (double) juce::jmax (editor->getHeight(), 1);
    int fittedHeight = juce::roundToInt (frameW / aspect);
    int fittedWidth = frameW;
    if (fittedHeight > frameH)
    {
        fittedHeight = frameH;
        fittedWidth = juce::roundToInt (frameH * aspect);
    }

    holder.addAndMakeVisible (editor);
    editor->setBounds (frameW / 2 - fittedWidth / 2, frameH / 2 - fittedHeight / 2, fittedWidth, fittedHeight);
}

void RackContent::removeModuleView()
{
    if (moduleEditor != nullptr)
    {
        moduleArea.editorHolder.removeChildComponent (moduleEditor.get());
        // JUCE expects the processor to hear of this while the editor still exists, so that it
        // drops its active editor pointer before the deletion.
        if (moduleProcessor != nullptr)
            moduleProcessor->editorBeingDeleted (moduleEditor.get());
        moduleEditor.reset();
    }

    moduleProcessor = nullptr;
    moduleSlotId = 0;
}

void RackContent::openMagic()
{
    magicPanel.open();
}

void RackContent::tick()
{
    magicPanel.tick();

    if (processor.getChain().getChangeCount() != lastChangeCounter || processor.getChain().getSelectedSlot() != lastSelectedSlot)
        refresh();

    const bool light = vyr::lightTheme.load();
    if (light != lastLightTheme)
    {
        lastLightTheme = light;
        if (onThemeChanged)
            onThemeChanged();
    }

    // The list repaint and the update check run on each 30th tick. The banner area is repainted
    // when availability differs from the last check, not each time.
    if (++tickCounter >= 30)
    {
        tickCounter = 0;
        chainList.repaint();

        const bool available = updateAvailable();
        if (available != bannerShown)
        {
            bannerShown = available;
            // At width 1100 this covers x 373 to 731 and y 668 to 697, a little more than the
            // banner's 375 to 725 and 672 to 693, so its soft edges are redrawn too.
            repaint (juce::roundToInt (getWidth() / 2.0 - 177.0), 668, 358, 29);
        }
    }
}

//==============================================================================
bool RackContent::updateAvailable() const
{
    return processor.getUpdateChecker().isUpdateAvailable();
}

juce::Rectangle<float> RackContent::bannerBounds() const
{
    return { (float) getWidth() / 2.0f - 175.0f, (float) bannerTop, (float) bannerWidth, (float) bannerHeight };
}

juce::String RackContent::footerText()
{
    return juce::String ("VYR-RACK   v") + vyr::currentVersion;
}

juce::String RackContent::footerSlogan()
{
    return "MADE FOR THE VOICE";
}

void RackContent::resized()
{
    // At width 1100 the columns span x 21 to 281 and 291 to 1079, leaving 21 free on both sides,
    // and end at y 652, above the footer line at 664.
    header.setBounds (0, 0, getWidth(), 92);
    chainList.setBounds (21, 104, 260, 548);
    moduleArea.setBounds (291, 104, 788, 548);
    magicPanel.setBounds (moduleArea.getBounds());
}

void RackContent::paint (juce::Graphics& g)
{
    const bool light = vyr::lightTheme.load();
    const auto& colours = vyr::productColoursOf (*this);
    const float w = (float) getWidth();
    const float h = (float) getHeight();

    g.fillAll (vyr::paletteColour (10));

    // The cast selects the overload that takes alpha from 0 to 255; 41 is about 16 percent.
    const auto glowA = colours.a().withAlpha ((juce::uint8) (light ? 41 : 33));
    // A radial gradient: the second point sets the radius, here about 710 pixels, where the glow
    // has faded out.
    g.setGradientFill (juce::ColourGradient (glowA, 0.12f * w, 0.0f, glowA.withAlpha ((juce::uint8) 0),
                                             0.12f * w + 700.0f, 120.0f, true));
    g.fillAll();

    const auto glowB = colours.b().withAlpha ((juce::uint8) 41);
    g.setGradientFill (juce::ColourGradient (glowB, 0.92f * w, h, glowB.withAlpha ((juce::uint8) 0),
                                             0.92f * w + 800.0f, h - 120.0f, true));
    g.fillAll();

    g.setColour (vyr::paletteColour (3));
    g.fillRect (0.0f, 664.0f, w, 1.0f);

    const juce::Rectangle<float> band (26.0f, 664.0f, juce::jmax (w - 52.0f, 0.0f), 36.0f);
    g.setColour (vyr::paletteColour (1));
    const auto footerFont = vyr::kitFont (10.5f, 0);
    vyr::drawTrackedText (g, footerText(), band, footerFont, 3.5f, juce::Justification::centredLeft);
    vyr::drawTrackedText (g, footerSlogan(), band, footerFont, 3.5f, juce::Justification::centredRight);

    if (updateAvailable())
    {
        const auto pill = bannerBounds();
        g.setGradientFill (juce::ColourGradient (colours.a(), pill.getX(), 0.0f, colours.b(), pill.getRight(), 0.0f, false));
        g.fillRoundedRectangle (pill, 10.5f);

        g.setColour (juce::Colours::white);
        const auto text = "NEW VERSION " + processor.getUpdateChecker().getLatestVersion()
                          + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  ")) + "DOWNLOAD";
        vyr::drawTrackedText (g, text, pill, vyr::kitFont (9.5f, 1), 2.6f, juce::Justification::centred);
    }
}

void RackContent::mouseMove (const juce::MouseEvent& e)
{
    // Availability is tested along with the position, so the hand cursor does not appear over an
    // empty footer.
    const bool overBanner = updateAvailable() && bannerBounds().contains (e.position);
    setMouseCursor (overBanner ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void RackContent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || ! updateAvailable() || ! bannerBounds().contains (e.position))
        return;

    vyr::openExternal (processor.getUpdateChecker().getDownloadUrl());
}

/*
 * Shows one fixed-size content view scaled to a resizable window, and remembers the window's width
 * in a small text file. setContent restores that width and starts the timer. From then on resized
 * marks the width dirty and restarts a countdown, which timerCallback runs down before writing.
 * The destructor flushes a pending width, so closing the editor soon after a resize still saves
 * it.
 */
#include "kit/ScaledEditor.h"
#include "kit/DataFolder.h"
#include "kit/StateText.h"
#include "kit/Theme.h"

namespace vyr
{
juce::File getWindowFile (const KitInstance& kit)
{
    return getDataFolder().getChildFile ("window_" + kit.productName + ".txt");
}

int readWindowWidth (const KitInstance& kit)
{
    // A file too large to be ours counts as none.
    juce::String text;
    if (statetext::readTextFile (getWindowFile (kit), statetext::maxSettingsFileBytes, text) != statetext::FileText::read)
        return ScaledEditor::designWidth;

    text = text.trim();
    // Leading zeros go first so they don't count towards the six-digit limit: "0000900 px" gives
    // 900. Text without leading digits gives 0, which fails the range check below.
    const auto digits = text.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");

    // Long digit runs would overflow; anything beyond the limits falls back anyway.
    const int w = digits.length() > 6 ? 0 : digits.getIntValue();

    if (w < ScaledEditor::minWidth || w > ScaledEditor::maxWidth)
        return ScaledEditor::designWidth;

    return w;
}

ScaledEditor::ScaledEditor (juce::AudioProcessor& editedProcessor, KitInstance& kitToUse)
    : juce::AudioProcessorEditor (editedProcessor), kitInstance (kitToUse), lookAndFeel (kitToUse)
{
    applyKitColours (lookAndFeel);
    loadTheme();
    applyKitColours (lookAndFeel);
    setLookAndFeel (&lookAndFeel);
}

ScaledEditor::~ScaledEditor()
{
    stopTimer();
    flushWindowWidth();
    closeWindowsUsingLook();
    // The look is a member of this editor, so it must be detached before it is destroyed.
    setLookAndFeel (nullptr);
}

void ScaledEditor::closeWindowsUsingLook()
{
    // Menus and dialogs opened from this editor are modal windows that borrowed its look-and-feel;
    // left open they would outlive it, so they are dismissed with it (their callbacks get 0).
    juce::Array<juce::Component::SafePointer<juce::Component>> borrowers;

    for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
        if (auto* modal = juce::Component::getCurrentlyModalComponent (i))
            if (&modal->getLookAndFeel() == &lookAndFeel)
                borrowers.add (modal);

    // Submenu windows are not modal themselves but borrowed the look as well.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            if (&window->getLookAndFeel() == &lookAndFeel && window != this)
                borrowers.addIfNotAlreadyThere (window);

    // Dismissing one window can delete another in the list, hence the safe pointers and the null
    // check.
    for (auto& window : borrowers)
    {
        if (window != nullptr)
        {
            window->setLookAndFeel (nullptr);

            if (window->isCurrentlyModal (false))
                window->exitModalState (0);
        }
    }
}

void ScaledEditor::setContent (juce::Component* newContent)
{
    content = newContent;

    if (content != nullptr)
        addAndMakeVisible (content);

    setResizable (true, true);
    setResizeLimits (minWidth, minHeight, maxWidth, maxHeight);

    if (auto* sizeRules = getConstrainer())
        sizeRules->setFixedAspectRatio (aspectRatio);

    const int w = readWindowWidth (kitInstance);
    setSize (w, juce::roundToInt ((double) w * designHeight / designWidth));

    // Set only after setSize, so restoring the stored width does not count as a change to save.
    sizeRestored = true;
    startTimer (timerPeriodMs);
}

void ScaledEditor::paint (juce::Graphics& g)
{
    g.fillAll (paletteColour (10));
}

void ScaledEditor::resized()
{
    if (content == nullptr)
        return;

    // The content keeps its design bounds at each window size; only the transform changes, for
    // example to 0.8 at a width of 880.
    content->setBounds (0, 0, designWidth, designHeight);
    content->setTransform (juce::AffineTransform::scale ((float) getWidth() / (float) designWidth));

    if (kitInstance.writesWindowWidth && sizeRestored)
    {
        widthDirty = true;
        // Each resize restarts the wait, so a drag leads to one write about a second (30 ticks of
        // 33 ms) after it ends.
        saveCountdown = saveDelayTicks;
    }
}

void ScaledEditor::timerCallback()
{
    tick();

    if (widthDirty && saveCountdown >= 1)
    {
        if (--saveCountdown == 0)
            writeWidth();
    }
}

void ScaledEditor::flushWindowWidth()
{
    if (widthDirty)
        writeWidth();
}

void ScaledEditor::writeWidth()
{
    getWindowFile (kitInstance).replaceWithText (juce::String (getWidth()), false, false, "\r\n");
    widthDirty = false;
}
} // namespace vyr

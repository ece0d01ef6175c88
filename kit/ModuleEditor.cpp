/*
 * Keeps a module's content view alive inside the scaled editor and its colours in step with the
 * shared theme flag. The timer compares that flag with the theme last shown and restyles on a
 * difference.
 */
#include "kit/ModuleEditor.h"

#include "kit/Theme.h"

namespace vyr
{
ModuleEditor::ModuleEditor (juce::AudioProcessor& owner, KitInstance& kit, ProductColours colours)
    : ScaledEditor (owner, kit)
{
    kit.colours = colours;
    applyKitColours (getKitLookAndFeel());
    shownLight = lightTheme;
}

ModuleEditor::~ModuleEditor()
{
    deleteContent();
}

void ModuleEditor::deleteContent()
{
    // The timer stops first so that no tick can reach a half-removed content. A second call finds
    // content null and skips the removal, so a subclass may call this before the destructor does.
    stopTimer();
    flushWindowWidth();

    if (content != nullptr)
    {
        removeChildComponent (content.get());
        content.reset();
    }
}

void ModuleEditor::onThemeChanged()
{
    shownLight = lightTheme;
    applyKitColours (getKitLookAndFeel());
    sendLookAndFeelChange();
    repaint();

    if (content != nullptr)
        repaintTree (*content);
}

void ModuleEditor::timerCallback()
{
    ScaledEditor::timerCallback();

    if (lightTheme != shownLight)
        onThemeChanged();
}

std::function<void()> ModuleEditor::themeCallback()
{
    juce::Component::SafePointer<ModuleEditor> editor (this);
    return [editor]
    {
        if (editor != nullptr)
            editor->onThemeChanged();
    };
}

void ModuleEditor::setModuleContent (std::unique_ptr<juce::Component> newContent)
{
    content = std::move (newContent);
    setContent (content.get());
}
} // namespace vyr

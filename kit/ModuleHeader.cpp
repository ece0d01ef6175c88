/*
 * Connects a module's header to its preset manager, theme callback and menu. Preset actions end in
 * one shared refresh step that updates the name box and then runs the optional hook. Menu results
 * arrive later through an asynchronous callback, which goes to the caller's handler or to the
 * built-in one.
 */
#include "kit/ModuleHeader.h"

#include "kit/OpenExternal.h"
#include "kit/UpdateSettings.h"

namespace vyr
{
juce::String visitSiteItemText()
{
    return "Visit " + juce::URL (makerWebSite).getDomain();
}

void addVisitSiteItem (juce::PopupMenu& menu)
{
    menu.addItem (visitSiteItemId, visitSiteItemText());
}

juce::PopupMenu buildHeaderMenu()
{
    juce::PopupMenu menu;
    addVisitSiteItem (menu);
    return menu;
}

bool handleHeaderMenuResult (int result)
{
    // A dismissed menu reports 0, which also ends here as not handled.
    if (result != visitSiteItemId)
        return false;

    openExternal (makerWebSite);
    return true;
}

void showHeaderMenu (juce::Component& menuButton, juce::PopupMenu menu, std::function<void (int)> onResult)
{
    menu.setLookAndFeel (&menuButton.getLookAndFeel());

    // The menu can outlast the editor, so the button is watched, and a result that arrives after
    // its deletion is dropped.
    juce::Component::SafePointer<juce::Component> safeButton (&menuButton);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        [safeButton, handler = std::move (onResult)] (int result)
                        {
                            if (safeButton == nullptr)
                                return;

                            if (handler)
                                handler (result);
                            else
                                handleHeaderMenuResult (result);
                        });
}

void refreshPresetBox (Header& header, const PresetManager& presets)
{
    header.presetBox.setName (presets.currentName);
}

void wireModuleHeader (Header& header, PresetManager& presets, std::function<void()> themeCallback,
                       std::function<void()> onMenuButton, std::function<void()> afterPresetChange)
{
    // The manager is captured as a bare pointer as well, so it must outlive the header.
    auto* headerPtr = &header;
    auto* presetsPtr = &presets;

    // The header lives inside the content, so these callbacks never outlive it.
    auto refresh = [headerPtr, presetsPtr, afterPresetChange]
    {
        refreshPresetBox (*headerPtr, *presetsPtr);
        if (afterPresetChange)
            afterPresetChange();
    };

    header.themeToggle.onChange = std::move (themeCallback);
    // Called directly rather than through refresh, so afterPresetChange does not run during the
    // wiring.
    refreshPresetBox (header, presets);

    // The menu is given refresh to call, while the arrows step and refresh in the same click.
    header.presetBox.onClick = [headerPtr, presetsPtr, refresh] { presetsPtr->showMenu (headerPtr->presetBox, refresh); };
    header.prevButton.onClick = [presetsPtr, refresh] { presetsPtr->step (-1); refresh(); };
    header.nextButton.onClick = [presetsPtr, refresh] { presetsPtr->step (1); refresh(); };

    if (onMenuButton)
        header.menuButton.onClick = std::move (onMenuButton);
    else
        header.menuButton.onClick = [headerPtr] { showHeaderMenu (headerPtr->menuButton, buildHeaderMenu()); };
}
} // namespace vyr

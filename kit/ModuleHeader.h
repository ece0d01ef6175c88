#pragma once

#include "kit/Header.h"
#include "kit/PresetManager.h"

#include <functional>

namespace vyr
{
/** Id of the header-menu item that opens the maker's web site. */
inline constexpr int visitSiteItemId = 5;

/** Text of that item: "Visit " + the site's name. */
juce::String visitSiteItemText();

/** Adds the web-site item (id 5) to a module's header menu. */
void addVisitSiteItem (juce::PopupMenu& menu);

/** The shell's header menu: the web-site item only. */
juce::PopupMenu buildHeaderMenu();

/** Acts on a header-menu result: 5 opens the maker's web site. True when the result was 5. */
bool handleHeaderMenuResult (int result);

/** Shows a header menu asynchronously at the menu button; onResult runs only while the button
    still exists. With no onResult the shell's handleHeaderMenuResult is used. */
void showHeaderMenu (juce::Component& menuButton, juce::PopupMenu menu,
                     std::function<void (int)> onResult = {});

/** Sets the header's preset box to the manager's current name. */
void refreshPresetBox (Header& header, const PresetManager& presets);

/** The header wiring every kit module content does in its constructor: the theme toggle runs
    themeCallback; the preset box shows the current name and opens the preset menu; the arrows
    step -1 / +1; each then refreshes the box. The gear opens onMenuButton, or the shell's
    header menu when onMenuButton is empty. afterPresetChange (optional) runs after every refresh. */
void wireModuleHeader (Header& header, PresetManager& presets, std::function<void()> themeCallback,
                       std::function<void()> onMenuButton = {}, std::function<void()> afterPresetChange = {});
} // namespace vyr

#pragma once

#include "kit/ScaledEditor.h"

#include <functional>
#include <memory>

namespace vyr
{
/** The editor shell of every kit module: a ScaledEditor in the module's kit instance with the
    module's product colours, owning one content view that it builds, scales and deletes.

    A module editor derives from it and, in its constructor, calls
    setModuleContent (std::make_unique<XxxContent> (processor, themeCallback())). It overrides
    tick() for its periodic work. */
class ModuleEditor : public ScaledEditor
{
public:
    /** The ScaledEditor part, then the instance's product colours set to colours and applied. */
    ModuleEditor (juce::AudioProcessor& owner, KitInstance& kit, ProductColours colours);

    /** Stops the tick, writes a dirty width, removes and deletes the content. */
    ~ModuleEditor() override;

    /** Re-applies the kit colours after a theme switch and repaints everything. */
    void onThemeChanged();

    /** The tick, then a theme switch made in another editor (the flag is shared) is followed. */
    void timerCallback() override;

    /** A callback that runs onThemeChanged on this editor (for the header's theme toggle). */
    std::function<void()> themeCallback();

    /** The content, or null before setModuleContent. */
    juce::Component* getModuleContent() const noexcept { return content.get(); }

    /** The content as the module's own class. */
    template <typename Content>
    Content& contentAs() const { return *static_cast<Content*> (content.get()); }

protected:
    /** Takes ownership of the content and hands it to ScaledEditor::setContent. */
    void setModuleContent (std::unique_ptr<juce::Component> newContent);

    /** Stops the tick and deletes the content now (a subclass whose content uses its members). */
    void deleteContent();

private:
    std::unique_ptr<juce::Component> content;
    bool shownLight = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleEditor)
};
} // namespace vyr

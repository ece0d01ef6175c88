/*
 * Builds the rack window around one RackContent, passes the window's ticks on to it, and recolours
 * and repaints the whole component tree when the content reports a theme change.
 */
#include "rack_editor/RackEditor.h"

#include "kit/Theme.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"

RackEditor::RackEditor (RackProcessor& p)
    : vyr::ScaledEditor (p, vyr::vyr_default::kit()), processor (p)
{
    auto& colours = vyr::vyr_default::productColours();
    colours.first = 0xff3fd0ff;
    colours.second = 0xffa06bff;
    vyr::applyKitColours (getKitLookAndFeel());

    content = std::make_unique<RackContent> (processor, [this] { onThemeChanged(); });
    setContent (content.get());

    processor.getUpdateChecker().startIfDue();
}

RackEditor::~RackEditor()
{
    // No module editor may outlive the window.
    content->removeModuleView();
    stopTimer();
    flushWindowWidth();
    removeChildComponent (content.get());
    content.reset();
}

void RackEditor::tick()
{
    // The content is null until the constructor has made it, and again once the destructor has
    // reset it.
    if (content != nullptr)
        content->tick();
}

void RackEditor::onThemeChanged()
{
    vyr::applyKitColours (getKitLookAndFeel());
    sendLookAndFeelChange();
    repaint();
    if (auto* c = getContent())
        vyr::repaintTree (*c);
}

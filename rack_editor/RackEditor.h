#pragma once

#include "kit/ScaledEditor.h"

#include <memory>

class RackProcessor;
class RackContent;

/** The rack's window: a kit ScaledEditor in the rack's colours whose one content is the
    RackContent. Its tick drives the rack view; opening it starts the update check. */
class RackEditor : public vyr::ScaledEditor
{
public:
    explicit RackEditor (RackProcessor& processor);
    ~RackEditor() override;

    void tick() override;

    /** Re-colours the look-and-feel and repaints the whole window. */
    void onThemeChanged();

    RackContent& getRackContent() const { return *content; }

private:
    RackProcessor& processor;
    std::unique_ptr<RackContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackEditor)
};

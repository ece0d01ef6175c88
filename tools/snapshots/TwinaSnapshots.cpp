// VYR-TWINA's editor alone and embedded in the rack window, both themes: twina_<view>_<theme>.png.

#include "kit/Theme.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "modules/twina/TwinaEditor.h"
#include "modules/twina/TwinaProcessor.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
bool renderTwina (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    bool ok = true;
    for (const bool light : { false, true })
    {
        const juce::String theme = light ? "light" : "dark";
        vyr::lightTheme = light;
        {
            vyr::getWindowFile (vyr::vyr_twina::kit()).deleteFile();
            mod_twina::TwinaProcessor twina;
            std::unique_ptr<juce::AudioProcessorEditor> editor (twina.createEditorIfNeeded());
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("twina_editor_" + theme + ".png"));
            twina.editorBeingDeleted (editor.get());
        }
        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.addSlot ("CARVO");
            rack.addSlot ("TWINA");
            rack.selectedSlot = 1;
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            for (int i = 0; i < 31; ++i)
                rackEditor.runTimerOnce();
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("twina_rack_" + theme + ".png"));
            rack.editorBeingDeleted (editor.get());
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("twina", renderTwina);
} // namespace

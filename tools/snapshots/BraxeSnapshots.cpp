// VYR-BRAXE's editor alone and embedded in the rack window, both themes: braxe_<view>_<theme>.png.

#include "kit/Theme.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "modules/braxe/BraxeEditor.h"
#include "modules/braxe/BraxeProcessor.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
bool renderBraxe (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");
    bool ok = true;
    for (const bool light : { false, true })
    {
        const juce::String theme = light ? "light" : "dark";
        vyr::lightTheme = light;
        {
            vyr::getWindowFile (vyr::vyr_braxe::kit()).deleteFile();
            mod_braxe::BraxeProcessor braxe;
            std::unique_ptr<juce::AudioProcessorEditor> editor (braxe.createEditorIfNeeded());
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("braxe_editor_" + theme + ".png"));
            braxe.editorBeingDeleted (editor.get());
        }
        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.addSlot ("CARVO");
            rack.addSlot ("BRAXE");
            rack.selectedSlot = 1;
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            for (int i = 0; i < 31; ++i)
                rackEditor.runTimerOnce();
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("braxe_rack_" + theme + ".png"));
            rack.editorBeingDeleted (editor.get());
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("braxe", renderBraxe);
} // namespace

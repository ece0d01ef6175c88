// The equaliser's editor alone and embedded in the rack window, both themes:
// carvo_<alone|rack>_<theme>.png.

#include "kit/Kit.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "modules/carvo/CarvoProcessor.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackEditor.h"
#include "tools/snapshots/SnapshotRegistry.h"

namespace
{
bool renderCarvo (const juce::File& folder)
{
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");

    bool ok = true;
    for (const bool light : { false, true })
    {
        vyr::lightTheme = light;
        const juce::String theme = light ? "light" : "dark";
        {
            mod_carvo::CarvoProcessor eq;
            eq.setCurrentProgram (1);
            std::unique_ptr<juce::AudioProcessorEditor> editor (eq.createEditorIfNeeded());
            editor->setSize (1100, 700);
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("carvo_alone_" + theme + ".png"));
            eq.editorBeingDeleted (editor.get());
            editor.reset();
        }
        {
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            rack.addSlot ("MURLE");
            rack.addSlot ("CARVO");
            rack.selectedSlot = 1;
            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            for (int i = 0; i < 31; ++i)
                rackEditor.runTimerOnce();
            ok &= vyr::snapshots::writePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f),
                                            folder.getChildFile ("carvo_rack_" + theme + ".png"));
            rack.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("carvo", renderCarvo);
} // namespace

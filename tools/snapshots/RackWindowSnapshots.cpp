// The rack window in its typical states (empty, a factory chain, a bypassed slot, a full rack,
// the update banner), both themes: rack_<state>_<theme>.png.

#include "kit/Theme.h"
#include "rack/DataFolder.h"
#include "rack/RackProcessor.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tools/snapshots/SnapshotRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Scene
{
    const char* name;
    std::function<void (RackProcessor&)> build;
};

void settle (RackEditor& editor)
{
    for (int i = 0; i < 31; ++i)
        editor.runTimerOnce();
}

bool renderRackWindow (const juce::File& folder)
{
    // Keep the update check off the network: nothing listens on the discard port.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");

    const Scene scenes[] = {
        { "empty", [] (RackProcessor&) {} },
        { "factory", [] (RackProcessor& rack) { rack.loadFactoryChain (0); rack.selectedSlot = 1; } },
        { "bypassed",
          [] (RackProcessor& rack)
          {
              for (auto* type : { "MURLE", "CARVO", "DENSO", "LISSO" })
                  rack.addSlot (type);
              rack.chainName = "Take 3";
              rack.setSlotBypassed (2, true);
              rack.selectedSlot = 2;
          } },
        { "full",
          [] (RackProcessor& rack)
          {
              const auto& entries = ModuleCatalog::getDescriptors();
              for (int i = 0; i < RackProcessor::maxSlots; ++i)
                  rack.addSlot (entries[(size_t) (i * 3 % (int) entries.size())].type);
              rack.chainName = "Everything at once";
              rack.setSlotBypassed (4, true);
              rack.selectedSlot = 0;
          } },
        { "banner",
          [] (RackProcessor& rack)
          {
              rack.loadFactoryChain (2);
              rack.updateChecker.setResult ("1.2.0", "https://quintar.audio/vyr-rack");
          } },
    };

    bool ok = true;

    for (const auto& scene : scenes)
    {
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            scene.build (rack);

            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            settle (rackEditor);

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            ok &= vyr::snapshots::writePng (image, folder.getChildFile (juce::String ("rack_") + scene.name + "_"
                                                        + (light ? "light" : "dark") + ".png"));

            rack.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("rack", renderRackWindow);
} // namespace

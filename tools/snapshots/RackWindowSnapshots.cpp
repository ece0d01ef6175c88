// The rack window in its typical states (empty, a factory chain, a bypassed slot, a full rack,
// the update banner), both themes: rack_<state>_<theme>.png.

#include "kit/DataFolder.h"
#include "kit/ScaledEditor.h"
#include "kit/Theme.h"
#include "rack/RackProcessor.h"
#include "rack_editor/ChainItem.h"
#include "rack_editor/ModuleItem.h"
#include "rack_editor/RackContent.h"
#include "rack_editor/RackEditor.h"
#include "tools/snapshots/KitDemo.h"
#include "tools/snapshots/SnapshotSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Renders the rack window offscreen in a table of chain states, one PNG per state and theme. Each
// pass prepares a new RackProcessor, lets the scene fill its chain, opens the editor, advances the
// timers by hand, takes the picture and closes the editor again. Two scenes hold a demo module
// built here from the kit demo, with its own kit instance and colours. The factory scene also
// writes a picture of the menu rows, drawn with the open editor's look-and-feel.
VYR_KIT_INSTANCE (vyr_snapmodule, "VYR-SNAPMODULE")

namespace
{
// A kit module in a slot (no real module editor exists yet): the kit demo content in a module
// editor of its own kit instance, so the embedded editor's fit and dimming can be seen.
class DemoModuleEditor : public vyr::ScaledEditor
{
public:
    explicit DemoModuleEditor (vyr::demo::DemoProcessor& p) : vyr::ScaledEditor (p, vyr::vyr_snapmodule::kit())
    {
        // The colours are set before applyKitColours so that the look-and-feel can take them up;
        // they match the two in demoModuleEntry.
        vyr::vyr_snapmodule::productColours() = { 0xffff6b8b, 0xffffb547 };
        vyr::applyKitColours (getKitLookAndFeel());
        content = std::make_unique<vyr::demo::DemoContent> (p);
        setContent (content.get());
    }

    ~DemoModuleEditor() override
    {
        // The timer stops first so that no tick arrives during teardown. The content is detached
        // and freed here because this class owns it, and its members are gone before the base
        // destructor runs.
        stopTimer();
        removeChildComponent (content.get());
        content.reset();
    }

private:
    std::unique_ptr<vyr::demo::DemoContent> content;
};

// Adds an editor to the demo processor. createEditor returns a new object that the caller owns, as
// JUCE expects.
class DemoModule : public vyr::demo::DemoProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override { return new DemoModuleEditor (*this); }
    bool hasEditor() const override { return true; }
};

juce::AudioProcessor* createDemoModule() { return new DemoModule(); }

const ModuleDescriptor& demoModuleEntry()
{
    // Static, so the returned reference stays valid for the rest of the run. The scenes pass it
    // straight to createSlot instead of looking a type up in the catalogue.
    static const ModuleDescriptor e { "SNAPDEMO", "VYR-DEMO", "", "KIT DEMO", 0xffff6b8b, 0xffffb547, &createDemoModule, nullptr };
    return e;
}

// One picture state: name becomes part of the file name and is also compared with "factory" for
// the menu rows; build runs on a prepared rack before its editor exists.
struct Scene
{
    const char* name;
    std::function<void (RackProcessor&)> build;
};

// The custom rows of the chain and add-module menus on the menu background (the menus themselves
// need a desktop): the loaded factory chain is current, the third one highlighted, the second
// module highlighted; the right column shows the add-module rows of a full rack.
class MenuRows : public juce::Component
{
public:
    explicit MenuRows (const juce::String& currentChain)
    {
        const auto factory = ChainStore::getFactoryChains();
        int y = 6;
        for (size_t i = 0; i < factory.size(); ++i)
        {
            auto* row = chains.add (new ChainItem (factory[i], factory[i].name == currentChain));
            row->setHighlighted (i == 2);
            row->setBounds (6, y, 430, 52);
            addAndMakeVisible (row);
            y += 52;
        }

        // Both columns start at the same y and list the same descriptors; only the flag given to
        // ModuleItem differs, true on the left and false on the right.
        for (int column = 0; column < 2; ++column)
        {
            int my = y + 10;
            for (const auto& entry : ModuleCatalog::getDescriptors())
            {
                auto* row = modules.add (new ModuleItem (entry, column == 0));
                // Compares addresses, so entry has to remain a reference: a copy would never match
                // and no row would be highlighted.
                row->setHighlighted (&entry == &ModuleCatalog::getDescriptors()[1]);
                row->setBounds (6 + column * 330, my, 320, 34);
                addAndMakeVisible (row);
                my += 34;
            }
            height = my + 6;
        }
        // The width is 666: the right column starts at 336 and ends at 656, which leaves a 10
        // pixel margin. The height comes from the last column, and both are equally tall.
        setSize (6 + 2 * 330, height);
    }

    void paint (juce::Graphics& g) override
    {
        getLookAndFeel().drawPopupMenuBackground (g, getWidth(), getHeight());
    }

private:
    juce::OwnedArray<ChainItem> chains;
    juce::OwnedArray<ModuleItem> modules;
    int height = 0;
};

void settle (RackEditor& editor)
{
    // Taking a tick as 33 ms, 31 of them cover about one second of window time, for both the rack
    // editor and the module editor it shows.
    for (int i = 0; i < 31; ++i)
        vyr::snapshots::tickRack (editor);
}

bool renderRackWindow (const juce::File& folder)
{
    // Keep the update check off the network: nothing listens on the discard port.
    vyr::getMakerFolder().createDirectory();
    vyr::getMakerFolder().getChildFile ("server_url.txt").replaceWithText ("http://127.0.0.1:9");

    const Scene scenes[] = {
        { "empty", [] (RackProcessor&) {} },
        { "factory", [] (RackProcessor& rack) { rack.getChainStore().loadFactoryChain (0); rack.getChain().selectSlot (1); } },
        { "bypassed",
          [] (RackProcessor& rack)
          {
              for (auto* type : { "MURLE", "CARVO", "DENSO", "LISSO" })
                  rack.getChain().addSlot (type);
              rack.getChain().setChainName ("Take 3");
              // Index 2 is the third type added, DENSO. It is bypassed and also selected, so the
              // window shows the editor of a bypassed module.
              rack.getChain().setSlotBypassed (2, true);
              rack.getChain().selectSlot (2);
          } },
        { "full",
          [] (RackProcessor& rack)
          {
              const auto& entries = ModuleCatalog::getDescriptors();
              // Steps through the catalogue by threes and wraps round: with 14 entries the indices
              // run 0, 3, 6, 9, 12, 1. A size divisible by three would repeat sooner, 15 entries
              // returning to 0 at the sixth slot.
              for (int i = 0; i < RackChain::maxSlots; ++i)
                  rack.getChain().addSlot (entries[(size_t) (i * 3 % (int) entries.size())].type);
              rack.getChain().setChainName ("Everything at once");
              rack.getChain().setSlotBypassed (4, true);
              rack.getChain().selectSlot (0);
          } },
        { "module",
          [] (RackProcessor& rack)
          {
              // createSlot takes a descriptor, which lets the demo module sit beside a catalogue
              // one; replaceChain then receives both slots in one call.
              rack.getChain().replaceChain ({ rack.getChain().createSlot (*ModuleCatalog::findByType ("MURLE")), rack.getChain().createSlot (demoModuleEntry()) });
              rack.getChain().selectSlot (1);
          } },
        { "module_bypassed",
          [] (RackProcessor& rack)
          {
              rack.getChain().replaceChain ({ rack.getChain().createSlot (demoModuleEntry()) });
              rack.getChain().setSlotBypassed (0, true);
          } },
        { "banner",
          [] (RackProcessor& rack)
          {
              rack.getChainStore().loadFactoryChain (2);
              // Hands the checker a result directly, so the banner does not depend on a server's
              // answer.
              rack.getUpdateChecker().setResult ("1.2.0", "https://quintar.audio/vyr-rack");
          } },
    };

    bool ok = true;

    for (const auto& scene : scenes)
    {
        for (const bool light : { false, true })
        {
            vyr::lightTheme = light;
            // The kit demo leaves the rack's window-width file behind: render at the design width.
            vyr::getWindowFile (vyr::vyr_default::kit()).deleteFile();
            RackProcessor rack;
            rack.prepareToPlay (48000.0, 512);
            scene.build (rack);

            std::unique_ptr<juce::AudioProcessorEditor> editor (rack.createEditorIfNeeded());
            // Casting to a reference throws if the editor is of another type, so settle never
            // receives a null editor.
            auto& rackEditor = dynamic_cast<RackEditor&> (*editor);
            settle (rackEditor);

            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            ok &= vyr::snapshots::writePng (image, folder.getChildFile (juce::String ("rack_") + scene.name + "_"
                                                        + (light ? "light" : "dark") + ".png"));

            if (juce::String (scene.name) == "factory")
            {
                // The name of the chain the scene has just loaded marks its row as the current
                // one.
                MenuRows rows (rack.getChain().getChainName());
                rows.setLookAndFeel (&editor->getLookAndFeel());
                ok &= vyr::snapshots::writePng (rows.createComponentSnapshot (rows.getLocalBounds(), true, 1.0f),
                                                folder.getChildFile (juce::String ("rack_menu_rows_") + (light ? "light" : "dark") + ".png"));
                // The look-and-feel belongs to the editor, so the rows let go of it while the
                // editor is still open.
                rows.setLookAndFeel (nullptr);
            }

            // The processor keeps a pointer to its active editor and must be told before the
            // editor is destroyed; the rack itself has to outlive both steps.
            rack.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    // The theme flag is global, so the light setting of the last pass would otherwise reach
    // renders that run later.
    vyr::lightTheme = false;
    return ok;
}

const vyr::snapshots::Registration registration ("rack", renderRackWindow);
} // namespace

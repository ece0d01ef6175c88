/*
 * Builds the rack window's popup menus, shows them asynchronously and turns the chosen id into a
 * chain edit, a chain load, or a folder or web page opened outside. A build method sets the item
 * ids, a show method captures what the answer will need, and a handler decodes the id by the same
 * numbers, so an id changed in one place must change in the other. Id 0 means dismissed and leaves
 * the chain as it is. Handlers that alter the chain end in refresh(), which brings the view up to
 * date.
 */
#include "rack_editor/RackContent.h"

#include "kit/OpenExternal.h"
#include "kit/UpdateSettings.h"
#include "rack_editor/ChainItem.h"
#include "rack_editor/ModuleItem.h"

namespace
{
// Chain menu ids lie in bands: factory chains count up from 1 and must stay below 1000, saved
// files take 1000 to 4999, and the commands start at 5000. handleChainMenuResult tells them apart
// by these bounds alone.
constexpr int firstChainFileId = 1000;
constexpr int lastChainFileId = 4999;
constexpr int newChainId = 5000;
constexpr int saveChainId = 5001;
constexpr int openFolderId = 5002;
// Replace items start at 100, clear of the slot menu's single-digit commands; the catalogue entry
// at index 3 gets id 103.
constexpr int firstReplaceId = 100;

juce::String nameWithEdition (const ModuleDescriptor& entry)
{
    juce::String text (entry.displayName);
    // An empty edition adds nothing, so no trailing space is left after the name.
    if (juce::String (entry.edition).isNotEmpty())
        text << " " << entry.edition;
    return text;
}
} // namespace

juce::String RackContent::chainFileTitle (const juce::File& file)
{
    return ChainStore::chainNameOfFile (file);
}

juce::String RackContent::makerSiteName()
{
    // Taken from the same constant that the Visit item opens, so the label and the page cannot
    // disagree.
    return juce::URL (vyr::makerWebSite).getDomain();
}

//============================================================================== building
juce::PopupMenu RackContent::buildRackMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String ("VYR-RACK  v") + vyr::currentVersion);
    menu.addItem (1, "Open chains folder");
    menu.addItem (2, "Remove all plugins", processor.getChain().getNumSlots() > 0);
    menu.addSeparator();
    menu.addItem (3, "Visit " + makerSiteName());
    return menu;
}

juce::PopupMenu RackContent::buildSlotMenu (int slot) const
{
    juce::PopupMenu menu;
    const auto slots = processor.getChain().getSlots();
    const int n = (int) slots.size();

    // An out-of-range slot, or one without a descriptor, gives an empty menu; the code below
    // dereferences that descriptor.
    if (slot < 0 || slot >= n || slots[(size_t) slot]->descriptor == nullptr)
        return menu;

    const auto& own = *slots[(size_t) slot]->descriptor;
    const auto& entries = ModuleCatalog::getDescriptors();

    juce::PopupMenu replace;
    // Types are compared by text, and the slot's own type stays listed but disabled.
    for (int i = 0; i < (int) entries.size(); ++i)
        replace.addItem (firstReplaceId + i, nameWithEdition (entries[(size_t) i]),
                         juce::String (entries[(size_t) i].type) != juce::String (own.type));

    menu.addSectionHeader (juce::String (own.displayName) + " " + own.edition);
    // The ends of the chain have no neighbour to swap with: of three slots, slot 0 can only move
    // down and slot 2 can only move up.
    menu.addItem (2, "Move up", slot > 0);
    menu.addItem (3, "Move down", slot < n - 1);
    menu.addItem (4, slots[(size_t) slot]->bypassed.load() ? "Turn on" : "Bypass");
    menu.addItem (5, "Duplicate", n < RackChain::maxSlots);
    menu.addSubMenu ("Replace with", replace);
    menu.addSeparator();
    menu.addItem (9, "Remove");
    return menu;
}

juce::PopupMenu RackContent::buildChainMenu (const std::vector<FactoryChain>& factory,
                                             const juce::Array<juce::File>& userFiles) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String (juce::CharPointer_UTF8 ("FACTORY \xc2\xb7 ORVEN")));

    for (int i = 0; i < (int) factory.size(); ++i)
    {
        const auto& chain = factory[(size_t) i];
        juce::PopupMenu::Item item (chain.name);
        // Ids are the index plus one because 0 is what a dismissed menu returns; the handler
        // subtracts the one again.
        item.itemID = i + 1;
        // The item holds its custom component in a reference-counted pointer, which owns the new
        // object from here on.
        item.customComponent = new ChainItem (chain, chain.name == processor.getChain().getChainName());
        menu.addItem (std::move (item));
    }

    menu.addSectionHeader ("MY CHAINS");

    // The placeholder is disabled and cannot be chosen, so its id 999 never reaches the handler as
    // a factory chain.
    if (userFiles.isEmpty())
        menu.addItem (999, "(your saved chains appear here)", false);

    // The band holds 4999 - 1000 + 1 = 4000 files. Any beyond that are left out, since the next
    // id, 5000, would be read as "New empty chain".
    const int listed = juce::jmin (userFiles.size(), lastChainFileId - firstChainFileId + 1);
    for (int i = 0; i < listed; ++i)
    {
        const auto title = chainFileTitle (userFiles.getReference (i));
        menu.addItem (firstChainFileId + i, title, true, title == processor.getChain().getChainName());
    }

    menu.addSeparator();
    menu.addItem (saveChainId, "Save chain...", processor.getChain().getNumSlots() > 0);
    menu.addItem (openFolderId, "Open chains folder");
    menu.addItem (newChainId, "New empty chain");
    return menu;
}

juce::PopupMenu RackContent::buildAddModuleMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("ADD A VYR PLUGIN");

    // With the chain at maxSlots the entries stay visible but disabled, and each ModuleItem is
    // told the same.
    const bool canAdd = processor.getChain().getNumSlots() < RackChain::maxSlots;
    const auto& entries = ModuleCatalog::getDescriptors();

    for (int i = 0; i < (int) entries.size(); ++i)
    {
        juce::PopupMenu::Item item (nameWithEdition (entries[(size_t) i]));
        item.itemID = i + 1;
        item.isEnabled = canAdd;
        item.customComponent = new ModuleItem (entries[(size_t) i], canAdd);
        menu.addItem (std::move (item));
    }

    return menu;
}

//============================================================================== showing
// Each menu borrows the window's look-and-feel and goes away with the window (deletion check);
// its handler finds the content through a safe pointer.
juce::PopupMenu::Options RackContent::menuOptionsAt (juce::Rectangle<int> screenArea)
{
    // The content as target only gives the menu the window's scale; the area is set after it,
    // so the menu still opens there.
    return juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (screenArea).withDeletionCheck (*this);
}

void RackContent::showRackMenu()
{
    auto menu = buildRackMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<RackContent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&header.menuButton).withDeletionCheck (*this),
                        [safe] (int id) { if (safe != nullptr) safe->handleRackMenuResult (id); });
}

void RackContent::showSlotMenu (int slot)
{
    const auto slots = processor.getChain().getSlots();
    if (slot < 0 || slot >= (int) slots.size())
        return;

    // The chain can change while the menu is open. The slot's id still finds it after a reorder,
    // and the remembered bypass state makes the item do what its label said, even if the flag has
    // been switched since.
    const bool bypassed = slots[(size_t) slot]->bypassed.load();
    const int slotId = slots[(size_t) slot]->id;
    auto menu = buildSlotMenu (slot);
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<RackContent> safe (this);
    menu.showMenuAsync (menuOptionsAt (juce::Rectangle<int>().withPosition (juce::Desktop::getMousePosition())),
                        [safe, slotId, bypassed] (int id) { if (safe != nullptr) safe->handleSlotMenuResultForSlotId (id, slotId, bypassed); });
}

void RackContent::showChainMenu (juce::Component& target)
{
    const auto factory = ChainStore::getFactoryChains();
    // One file list both builds the menu and is copied into the callback, so id 1002 still means
    // the third file shown, even if the folder has changed by then.
    const auto files = ChainStore::getUserChainFiles();
    auto menu = buildChainMenu (factory, files);
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<RackContent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMinimumWidth (430).withDeletionCheck (*this),
                        [safe, files] (int id) { if (safe != nullptr) safe->handleChainMenuResult (id, files); });
}

void RackContent::showAddModuleMenu (juce::Rectangle<int> screenArea)
{
    auto menu = buildAddModuleMenu();
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component::SafePointer<RackContent> safe (this);
    menu.showMenuAsync (menuOptionsAt (screenArea).withMinimumWidth (320),
                        [safe] (int id) { if (safe != nullptr) safe->handleAddModuleResult (id); });
}

//============================================================================== results
void RackContent::handleRackMenuResult (int id)
{
    switch (id)
    {
        case 1: vyr::openExternal (ChainStore::getChainsFolder().getFullPathName()); break;
        case 2: processor.getChain().clearChain(); refresh(); break;
        case 3: vyr::openExternal (vyr::makerWebSite); break;
        default: break;
    }
}

void RackContent::handleSlotMenuResult (int id, int slot, bool bypassedWhenOpened)
{
    if (id < 1)
        return;

    auto& chain = processor.getChain();

    if (id == 2)
        chain.moveSlot (slot, slot - 1);
    else if (id == 3)
        chain.moveSlot (slot, slot + 1);
    else if (id == 4)
        chain.setSlotBypassed (slot, ! bypassedWhenOpened);
    else if (id == 5)
        chain.duplicateSlot (slot);
    else if (id == 9)
        chain.removeSlot (slot);
    else if (id >= firstReplaceId)
    {
        const auto& entries = ModuleCatalog::getDescriptors();
        // Id 103 gives index 3 again. An index past the end of the catalogue replaces nothing.
        const int index = id - firstReplaceId;
        if (index < (int) entries.size())
            chain.replaceSlot (slot, entries[(size_t) index].type);
    }

    refresh();
}

void RackContent::handleSlotMenuResultForSlotId (int id, int slotId, bool bypassedWhenOpened)
{
    // The slots are read afresh because positions may have shifted: a slot at index 1 when the
    // menu opened is found at index 2 if another was put in before it.
    const auto slots = processor.getChain().getSlots();
    for (int i = 0; i < (int) slots.size(); ++i)
    {
        if (slots[(size_t) i]->id == slotId)
        {
            handleSlotMenuResult (id, i, bypassedWhenOpened);
            return;
        }
    }

    // The slot has left the chain, so no edit is made, but the view still catches up with the
    // chain as it now is.
    refresh();
}

void RackContent::handleChainMenuResult (int id, const juce::Array<juce::File>& userFilesWhenOpened)
{
    if (id < 1)
        return;

    // The bands are tested from the lowest up, so each needs only its upper bound: id 3 loads
    // factory chain 2, id 1002 picks file index 2, and ids from 5000 are matched exactly.
    if (id < firstChainFileId)
    {
        processor.getChainStore().loadFactoryChain (id - 1);
    }
    else if (id <= lastChainFileId)
    {
        const int index = id - firstChainFileId;
        // An index outside the list hands over an empty File instead of reading past the array.
        processor.getChainStore().loadChainFile (juce::isPositiveAndBelow (index, userFilesWhenOpened.size())
                                     ? userFilesWhenOpened.getReference (index)
                                     : juce::File());
        showLoadMessage();
    }
    else if (id == newChainId)
    {
        processor.getChain().clearChain();
    }
    else if (id == saveChainId)
    {
        // No refresh here, as nothing has changed yet; finishSaveChainDialog does it after a
        // successful save.
        showSaveChainDialog();
        return;
    }
    else if (id == openFolderId)
    {
        vyr::openExternal (ChainStore::getChainsFolder().getFullPathName());
        return;
    }

    refresh();
}

void RackContent::handleAddModuleResult (int id)
{
    if (id < 1)
        return;

    const auto& entries = ModuleCatalog::getDescriptors();
    // Takes off the one added in buildAddModuleMenu: id 4 adds entry 3.
    if (id - 1 < (int) entries.size())
        processor.getChain().addSlot (entries[(size_t) (id - 1)].type);

    refresh();
}

void RackContent::showLoadMessage()
{
    const auto message = processor.getChainStore().getLoadMessage();
    // The box does not block, so the caller goes on to its refresh while the message is still
    // open.
    if (message.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Chain", message, "OK", this);
}

/*
 * Asks for a chain name in an asynchronous dialog and, on SAVE, writes the chain through the chain
 * store and refreshes the view.
 */
#include "rack_editor/RackContent.h"

juce::String RackContent::proposedChainName (const juce::String& chainName)
{
    if (chainName.startsWith ("ORVEN") || chainName == "Empty chain")
        return "My chain";

    return chainName;
}

void RackContent::showSaveChainDialog()
{
    auto* dialog = new juce::AlertWindow ("Save chain", "Name for your chain:", juce::MessageBoxIconType::NoIcon, this);
    dialog->setLookAndFeel (&getLookAndFeel());
    dialog->addTextEditor ("name", proposedChainName (processor.getChain().getChainName()));
    dialog->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    saveDialog = dialog;

    juce::Component::SafePointer<RackContent> safe (this);
    // The final true makes JUCE delete the dialog once it is dismissed. The callback runs before
    // that, so the dialog can still be read here; the content may be gone by then, hence the
    // check.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe, dialog] (int result)
    {
        if (safe != nullptr)
            safe->finishSaveChainDialog (result, dialog->getTextEditorContents ("name"));
    }), true);
}

bool RackContent::finishSaveChainDialog (int result, const juce::String& name)
{
    if (result != 1)
        return false;

    if (! processor.getChainStore().saveChainFile (name))
        return false;

    refresh();
    return true;
}

/*
 * Moves parameter values between the live tree, a built-in table and XML files, and offers this
 * through a menu and a save dialog. Values are written with setParameterPlainValue, so the host
 * hears of them, and a successful load or save ends by setting currentName. Only that name records
 * the current preset: step and the menu's tick look it up again among factory and file names.
 * Without state, nothing is applied, loaded or saved. The menu and the dialog finish later, in
 * callbacks that act only while their target component exists.
 */
#include "kit/PresetManager.h"

#include "kit/DataFolder.h"
#include "kit/OpenExternal.h"
#include "kit/StateText.h"

#include <cfloat>
#include <cmath>

namespace vyr
{
namespace
{
// Clamped and snapped as getParameterPlainValue does for the current value, so a reset lands on a
// legal value.
float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter.getDefaultValue())));
}

const char* const presetTag = "VYRPRESET";
const char* const presetExtension = ".vyrp";
} // namespace

juce::String PresetManager::getProductName() const
{
    return state != nullptr ? state->processor.getName() : juce::String();
}

void PresetManager::applyFactoryPreset (int index)
{
    if (state == nullptr || index < 0 || index >= (int) factory.size())
        return;

    const auto& preset = factory[(size_t) index];

    // The reset comes before the listed values; the other order would wipe them. Excluded IDs
    // apart, the result then does not depend on the earlier settings.
    for (auto* p : state->processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! isExcluded (ranged->paramID))
                setParameterPlainValue (*ranged, defaultPlainValue (*ranged));

    for (const auto& [id, value] : preset.values)
        if (auto* ranged = state->getParameter (id))
            setParameterPlainValue (*ranged, value);

    currentName = preset.name;
}

bool PresetManager::isExcluded (const juce::String& id) const
{
    return excludedIds.contains (id);
}

bool PresetManager::loadFile (const juce::File& file)
{
    // Cleared first so that an old message is not shown for this file. Only the size check below
    // fills it; the other failures return false without a text.
    lastLoadProblem = {};
    if (state == nullptr || ! file.existsAsFile())
        return false;

    juce::String text;
    if (statetext::readTextFile (file, statetext::maxXmlFileBytes, text) == statetext::FileText::tooLarge)
    {
        lastLoadProblem = "This file is larger than " + statetext::sizeLimitText (statetext::maxXmlFileBytes)
                          + ", far larger than any preset, and was not read. Nothing was changed.";
        return false;
    }

    // Through the checked parser: a crafted file could overflow the stack or hang the framework's.
    auto root = statetext::parseXml (text);
    if (root == nullptr || ! root->getTagName().equalsIgnoreCase (presetTag))
        return false;

    // Parameters the file does not mention keep their present values, unlike in
    // applyFactoryPreset, which resets them first.
    for (auto* element : root->getChildIterator())
    {
        if (! element->getTagName().equalsIgnoreCase ("P"))
            continue;

        const auto id = element->getStringAttribute ("id");
        if (isExcluded (id))
            continue;

        if (auto* ranged = state->getParameter (id))
        {
            // A damaged value ("nan") cannot be snapped into a range, so it is skipped rather than stored.
            const auto value = element->getDoubleAttribute ("v", 0.0);
            // Converting a double beyond the float range is undefined, so 1e300 is held at FLT_MAX
            // before the cast.
            if (std::isfinite (value))
                setParameterPlainValue (*ranged, (float) juce::jlimit ((double) -FLT_MAX, (double) FLT_MAX, value));
        }
    }

    if (onLoadExtra)
        onLoadExtra (*root);

    // Taken after onLoadExtra, so a name set by that callback is replaced by the file's.
    currentName = file.getFileNameWithoutExtension();
    return true;
}

// Factory names are searched first, so they win over a user file of the same name. With three
// factory presets, a match on the second user file gives 3 + 1 = 4, the numbering step uses.
int PresetManager::indexOfCurrent (const juce::Array<juce::File>& userFiles) const
{
    for (size_t i = 0; i < factory.size(); ++i)
        if (factory[i].name == currentName)
            return (int) i;

    for (int i = 0; i < userFiles.size(); ++i)
        if (userFiles.getReference (i).getFileNameWithoutExtension() == currentName)
            return (int) factory.size() + i;

    return -1;
}

void PresetManager::step (int delta)
{
    const auto userFiles = getUserPresetFiles();
    const auto factoryCount = (int) factory.size();
    const auto n = factoryCount + userFiles.size();
    if (n == 0)
        return;

    const auto current = indexOfCurrent (userFiles);
    // A C++ remainder keeps the sign, so n is added and a second remainder taken: with n = 5, one
    // step back from 0 gives -1, then 4. The return above keeps n from being 0 here.
    const auto next = current >= 0 ? (n + (current + delta) % n) % n : 0;

    if (next < factoryCount)
        applyFactoryPreset (next);
    else
        loadFile (userFiles[next - factoryCount]);
}

juce::File PresetManager::getPresetsFolder() const
{
    auto folder = getMakerFolder().getChildFile (getProductName()).getChildFile ("Presets");
    folder.createDirectory();
    return folder;
}

juce::Array<juce::File> PresetManager::getUserPresetFiles() const
{
    auto files = getPresetsFolder().findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetExtension);

    struct ByPathIgnoringCase
    {
        static int compareElements (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        }
    } comparator;

    // step and the menu number the files by position, so they need a fixed order, which the folder
    // search does not promise. The true keeps files that compare equal in the order found.
    files.sort (comparator, true);
    return files;
}

std::unique_ptr<juce::XmlElement> PresetManager::createPresetXml() const
{
    auto root = std::make_unique<juce::XmlElement> (presetTag);
    root->setAttribute ("product", getProductName());

    if (state != nullptr)
    {
        for (auto* p : state->processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr || isExcluded (ranged->paramID))
                continue;

            auto* element = root->createNewChildElement ("P");
            element->setAttribute ("id", ranged->paramID);
            element->setAttribute ("v", (double) getParameterPlainValue (*ranged));
        }
    }

    return root;
}

bool PresetManager::savePreset (const juce::String& name)
{
    // "Bass/Lead" becomes "BassLead", and a name made only of forbidden characters ends up empty
    // and is refused. currentName later takes this legal form, because indexOfCurrent compares it
    // with file names.
    const auto legalName = juce::File::createLegalFileName (name.trim());
    if (legalName.isEmpty() || state == nullptr)
        return false;

    auto root = createPresetXml();
    if (onSaveExtra)
        onSaveExtra (*root);

    if (! root->writeTo (getPresetsFolder().getChildFile (legalName + presetExtension)))
        return false;

    currentName = legalName;
    return true;
}

juce::PopupMenu PresetManager::buildMenu (const juce::Array<juce::File>& userFiles) const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("FACTORY");

    // Ids start at 1 because a dismissed menu returns 0. The ranges hold 999 factory presets and
    // 4000 user files before they would run into the next ids.
    for (size_t i = 0; i < factory.size(); ++i)
        menu.addItem (firstFactoryItem + (int) i, factory[i].name, true, factory[i].name == currentName);

    if (! userFiles.isEmpty())
    {
        menu.addSectionHeader ("MY PRESETS");

        for (int i = 0; i < userFiles.size(); ++i)
        {
            const auto name = userFiles.getReference (i).getFileNameWithoutExtension();
            menu.addItem (firstUserItem + i, name, true, name == currentName);
        }
    }

    menu.addSeparator();
    menu.addItem (saveItem, "Save preset...");
    menu.addItem (openFolderItem, "Open presets folder");
    return menu;
}

void PresetManager::handleMenuResult (int result, const juce::Array<juce::File>& userFiles,
                                      juce::Component* target, const std::function<void()>& onChange)
{
    // A result of 0 matches no branch, and 1002 means userFiles[2].
    if (result >= firstFactoryItem && result < firstUserItem)
    {
        applyFactoryPreset (result - firstFactoryItem);
        if (onChange)
            onChange();
    }
    else if (result >= firstUserItem && result < saveItem)
    {
        // Arrays return an empty File for a missing index, and loading that fails.
        if (! loadFile (userFiles[result - firstUserItem]) && lastLoadProblem.isNotEmpty() && target != nullptr)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Preset", lastLoadProblem, "OK", target);
        if (onChange)
            onChange();
    }
    else if (result == openFolderItem)
    {
        openExternal (getPresetsFolder().getFullPathName());
    }
    else if (result == saveItem && target != nullptr)
    {
        showSaveDialog (*target, onChange);
    }
}

void PresetManager::showMenu (juce::Component& target, std::function<void()> onChange)
{
    // The callback keeps a copy of this list, because a result is an index into it; listing the
    // folder again could shift positions if files came or went meanwhile.
    const auto userFiles = getUserPresetFiles();
    auto menu = buildMenu (userFiles);
    menu.setLookAndFeel (&target.getLookAndFeel());

    juce::Component::SafePointer<juce::Component> safeTarget (&target);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                        [this, safeTarget, userFiles, callback = std::move (onChange)] (int result)
                        {
                            // The manager is captured as a bare pointer, so it must still exist
                            // whenever target does.
                            if (safeTarget != nullptr)
                                handleMenuResult (result, userFiles, safeTarget.getComponent(), callback);
                        });
}

juce::String PresetManager::getSaveDialogName() const
{
    return currentName == "Default" ? juce::String ("My preset") : currentName;
}

std::unique_ptr<juce::AlertWindow> PresetManager::createSaveDialog (juce::Component& target) const
{
    auto dialog = std::make_unique<juce::AlertWindow> ("Save preset", "Name for your preset:",
                                                       juce::MessageBoxIconType::NoIcon, &target);
    dialog->setLookAndFeel (&target.getLookAndFeel());
    dialog->addTextEditor ("name", getSaveDialogName());
    // The numbers are the results handleSaveDialogResult receives: 1 saves, 0 does not.
    dialog->addButton ("SAVE", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("CANCEL", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return dialog;
}

void PresetManager::showSaveDialog (juce::Component& target, std::function<void()> onChange)
{
    // Ownership passes to the modal state: the final true given to enterModalState has the dialog
    // deleted once it is dismissed.
    auto* dialog = createSaveDialog (target).release();
    juce::Component::SafePointer<juce::AlertWindow> safeDialog (dialog);
    juce::Component::SafePointer<juce::Component> safeTarget (&target);

    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [this, safeDialog, safeTarget, callback = std::move (onChange)] (int result)
                                 {
                                     if (safeTarget != nullptr && safeDialog != nullptr)
                                         handleSaveDialogResult (result, safeDialog->getTextEditorContents ("name"), callback);
                                 }),
                             true);
}

void PresetManager::handleSaveDialogResult (int result, const juce::String& fieldText, const std::function<void()>& onChange)
{
    // The tests run left to right, so cancelling writes nothing and a failed save leaves onChange
    // uncalled.
    if (result == 1 && savePreset (fieldText) && onChange)
        onChange();
}
} // namespace vyr

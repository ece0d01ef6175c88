#pragma once

#include "kit/ParameterValue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace vyr
{
/** One built-in preset: parameters it does not list return to their defaults. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

/** A name written on one thread (a host restoring state) and read on another (the editor): the text
    is only ever copied under its lock. Reads and assigns like a juce::String. */
class SharedName
{
public:
    explicit SharedName (const juce::String& initial) : text (initial) {}
    SharedName (const SharedName& other) : text (other.get()) {}
    SharedName& operator= (const SharedName& other) { return *this = other.get(); }

    SharedName& operator= (const juce::String& newText)
    {
        juce::String previous (newText);
        {
            const juce::SpinLock::ScopedLockType lock (lockForText);
            text.swapWith (previous);
        }
        return *this; // the old text is released outside the lock
    }

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType lock (lockForText);
        return text;
    }

    operator juce::String() const { return get(); }
    operator juce::var() const { return get(); }

    bool operator== (const juce::String& other) const { return get() == other; }
    bool operator!= (const juce::String& other) const { return get() != other; }
    bool operator== (const char* other) const { return get() == other; }
    bool operator!= (const char* other) const { return get() != other; }
    bool isEmpty() const { return get().isEmpty(); }

    friend std::ostream& operator<< (std::ostream& stream, const SharedName& name)
    {
        return stream << name.get().toStdString();
    }

private:
    mutable juce::SpinLock lockForText;
    juce::String text;
};

/** Factory presets, user preset files (".vyrp") and the preset menu of one module's parameter tree.
    Message thread, except applyFactoryPreset, which the host may also reach through programs. */
class PresetManager
{
public:
    /** Menu item ids of the preset menu. */
    enum MenuIds
    {
        firstFactoryItem = 1,
        firstUserItem = 1000,
        saveItem = 5000,
        openFolderItem = 5001
    };

    /** Parameter IDs that presets never store and factory presets never reset. */
    juce::StringArray excludedIds;

    /** Runs on the root element just before a user preset is written. */
    std::function<void (juce::XmlElement&)> onSaveExtra;

    /** Runs on the root element after a user preset file has been applied. */
    std::function<void (juce::XmlElement&)> onLoadExtra;

    /** The processor's parameter tree; its processor's getName() is the product display name. */
    juce::AudioProcessorValueTreeState* state = nullptr;

    /** The module's factory table. */
    std::vector<FactoryPreset> factory;

    /** The name shown in the preset box and kept in the module state. */
    SharedName currentName { "Default" };

    /** Resets every presettable parameter, applies the entry, and takes its name. Out of range: nothing. */
    void applyFactoryPreset (int index);

    /** True when the ID is excluded (exact comparison). */
    bool isExcluded (const juce::String& id) const;

    /** Applies a user preset file; false (nothing changed) when unreadable, too large or not a preset. */
    bool loadFile (const juce::File& file);

    /** Why the last loadFile changed nothing, in words for the user; empty when there is nothing to say. */
    juce::String lastLoadProblem;

    /** Position of currentName among factory names, then user files (after the factory ones); -1 when none. */
    int indexOfCurrent (const juce::Array<juce::File>& userFiles) const;

    /** Moves by delta through factory presets and user files, wrapping; the first factory preset when lost. */
    void step (int delta);

    /** Documents/QUINTAR/<product>/Presets, created when missing. */
    juce::File getPresetsFolder() const;

    /** The "*.vyrp" files directly in the presets folder, sorted by path ignoring case. */
    juce::Array<juce::File> getUserPresetFiles() const;

    /** The preset file's root for the current parameter values (onSaveExtra not run). */
    std::unique_ptr<juce::XmlElement> createPresetXml() const;

    /** Writes the current values as a user preset; the name is trimmed and made a legal file name.
        Returns false, changing nothing, for an empty name or a failed write. */
    bool savePreset (const juce::String& name);

    /** The preset menu for the given user files, built from the current state. */
    juce::PopupMenu buildMenu (const juce::Array<juce::File>& userFiles) const;

    /** Acts on a preset menu result; userFiles is the list the menu was built from. The save item opens
        the save dialog at target (nothing when target is null). */
    void handleMenuResult (int result, const juce::Array<juce::File>& userFiles,
                           juce::Component* target, const std::function<void()>& onChange);

    /** Builds and shows the preset menu asynchronously at target; onChange runs after a preset was
        applied or saved. Nothing happens on a result that arrives after target is gone. */
    void showMenu (juce::Component& target, std::function<void()> onChange);

    /** The text the save dialog's name field starts with: currentName, "My preset" for "Default". */
    juce::String getSaveDialogName() const;

    /** The save dialog, not yet shown (needs a display), placed around target. */
    std::unique_ptr<juce::AlertWindow> createSaveDialog (juce::Component& target) const;

    /** Shows the save dialog asynchronously around target. */
    void showSaveDialog (juce::Component& target, std::function<void()> onChange);

    /** Acts on the save dialog: result 1 saves under fieldText and, when written, calls onChange. */
    void handleSaveDialogResult (int result, const juce::String& fieldText, const std::function<void()>& onChange);

private:
    juce::String getProductName() const;
};
} // namespace vyr

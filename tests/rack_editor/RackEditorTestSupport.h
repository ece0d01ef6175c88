#pragma once

// Shared fixtures of the rack editor tests: a module whose processor makes a real editor of a
// chosen size and counts editors and processors, catalog-like entries for it, and synthetic
// mouse events for driving the views headless.

#include "rack/ModuleCatalog.h"
#include "rack/RackProcessor.h"
#include "../TestProcessorBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>

namespace rack_editor_test
{
struct Counts
{
    int editorsCreated = 0;
    int editorsAlive = 0;
    int modulesAlive = 0;
    int modulesDestroyedWithActiveEditor = 0;
    int editorsDeletedWhileActive = 0;
};

inline Counts& counts()
{
    static Counts c;
    return c;
}

/** Size the next test editor opens at. */
inline juce::Point<int>& nextEditorSize()
{
    static juce::Point<int> size { 1100, 700 };
    return size;
}

class TestModule;

class TestEditor : public juce::AudioProcessorEditor
{
public:
    explicit TestEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
    {
        ++counts().editorsCreated;
        ++counts().editorsAlive;
        setSize (nextEditorSize().x, nextEditorSize().y);
    }

    ~TestEditor() override
    {
        // The owner must tell the processor first, or the processor keeps a dangling editor.
        if (processor.getActiveEditor() == this)
            ++counts().editorsDeletedWhileActive;
        --counts().editorsAlive;
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::hotpink); }
};

class TestModule : public vyr_test::TestProcessorBase
{
public:
    TestModule()
    {
        ++counts().modulesAlive;
    }

    ~TestModule() override
    {
        if (getActiveEditor() != nullptr)
            ++counts().modulesDestroyedWithActiveEditor;
        --counts().modulesAlive;
    }

    const juce::String getName() const override { return "TestModule"; }
    juce::AudioProcessorEditor* createEditor() override { return new TestEditor (*this); }
    bool hasEditor() const override { return true; }
    void getStateInformation (juce::MemoryBlock& block) override
    {
        // Assigning an empty block hands memcpy a null pointer inside the framework.
        if (state.getSize() > 0)
            block = state;
        else
            block.reset();
    }
    void setStateInformation (const void* data, int size) override
    {
        if (data != nullptr && size > 0)
            state.replaceAll (data, (size_t) size);
    }

    juce::MemoryBlock state;
};

inline juce::AudioProcessor* createTestModule() { return new TestModule(); }

/** A module that offers no editor. */
class TestModuleWithoutEditor : public TestModule
{
public:
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
};

inline juce::AudioProcessor* createTestModuleWithoutEditor() { return new TestModuleWithoutEditor(); }

/** Entries like the catalog's, whose modules have editors. */
inline const ModuleDescriptor& entryA()
{
    static const ModuleDescriptor e { "TESTA", "VYR-ALPHA", "", "TEST MODULE", 0xff3fd0ff, 0xffa06bff, &createTestModule, nullptr };
    return e;
}

inline const ModuleDescriptor& entryB()
{
    static const ModuleDescriptor e { "TESTB", "VYR-BRAVO", "PRO", "TEST MODULE", 0xffff6b8b, 0xffffb547, &createTestModule, nullptr };
    return e;
}

inline const ModuleDescriptor& entryWithoutEditor()
{
    static const ModuleDescriptor e { "TESTC", "VYR-CHARLIE", "", "TEST MODULE", 0xff3fd0ff, 0xffa06bff,
                                      &createTestModuleWithoutEditor, nullptr };
    return e;
}

/** Replaces the rack's chain by new slots of the given entries. */
inline void setChain (RackProcessor& rack, std::initializer_list<const ModuleDescriptor*> entries)
{
    RackChain::SlotList list;
    for (auto* e : entries)
        list.push_back (rack.getChain().createSlot (*e));
    rack.getChain().replaceChain (std::move (list));
}

inline int slotIdAt (RackProcessor& rack, int index)
{
    const auto slots = rack.getChain().getSlots();
    return juce::isPositiveAndBelow (index, (int) slots.size()) ? slots[(size_t) index]->id : -1;
}

inline juce::ModifierKeys leftButton() { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier); }
inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

/** A mouse event on c at pos (c's coordinates), the button pressed at downPos. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods,
                                    juce::Point<int> downPos, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downPos.toFloat(), now, 1, dragged);
}

inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = {})
{
    return mouseEvent (c, pos, mods, pos);
}

/** Mouse down, optional drag steps and up, as the framework would deliver them. */
inline void click (juce::Component& c, juce::Point<int> pos, juce::ModifierKeys mods = leftButton())
{
    c.mouseDown (mouseEvent (c, pos, mods));
    c.mouseUp (mouseEvent (c, pos, mods));
}

inline void drag (juce::Component& c, juce::Point<int> from, std::initializer_list<juce::Point<int>> path,
                  juce::ModifierKeys mods = leftButton())
{
    c.mouseDown (mouseEvent (c, from, mods));
    juce::Point<int> last = from;
    for (auto p : path)
    {
        c.mouseDrag (mouseEvent (c, p, mods, from, true));
        last = p;
    }
    c.mouseUp (mouseEvent (c, last, mods, from, last != from));
}

/** Renders a component at its own size into an ARGB image. */
inline juce::Image render (juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}
} // namespace rack_editor_test

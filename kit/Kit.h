#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce { class Component; }

namespace vyr
{
/** The two highlight colours (ARGB) that give one product's editor its own look. */
struct ProductColours
{
    juce::uint32 first = 0xff24c9ff;
    juce::uint32 second = 0xffb46bff;

    juce::Colour a() const { return juce::Colour (first); }
    juce::Colour b() const { return juce::Colour (second); }
};

/** One user of the kit (the rack or a module): its display name, its highlight pair and
    whether its editor remembers the window width. The theme and palettes are shared by all. */
struct KitInstance
{
    /** Product display name, e.g. "VYR-RACK" or "VYR-TWINA"; names the window-width file. */
    juce::String productName;

    /** True only for the rack: its editor writes the window-width file; modules only read it. */
    bool writesWindowWidth = false;

    /** Overwritten by every editor constructor of this instance with its own pair. */
    ProductColours colours;
};

/** The kit instance a component draws with: the one of the kit LookAndFeel it inherits from
    its editor, or the rack's when it sits in no kit editor. */
KitInstance& kitOf (const juce::Component& component);

/** Shorthand for kitOf (component).colours. */
const ProductColours& productColoursOf (const juce::Component& component);

namespace vyr_default
{
    /** The rack's kit instance ("VYR-RACK", writes its window width). */
    KitInstance& kit();

    /** The rack's product-colour pair (writable). */
    ProductColours& productColours();
} // namespace vyr_default
} // namespace vyr

/** Declares a module's kit instance namespace vyr::<ns> with kit() and productColours(), e.g.
    VYR_KIT_INSTANCE (vyr_twina, "VYR-TWINA") at global scope in the module's editor header. */
#define VYR_KIT_INSTANCE(ns, displayName)                                                    \
    namespace vyr { namespace ns {                                                           \
        inline ::vyr::KitInstance& kit()                                                     \
        {                                                                                    \
            static ::vyr::KitInstance instance { displayName, false, {} };                   \
            return instance;                                                                 \
        }                                                                                    \
        inline ::vyr::ProductColours& productColours() { return kit().colours; }             \
    } }

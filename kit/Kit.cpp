/*
 * Finds a component's product identity through its LookAndFeel, so colours follow the editor it
 * sits in.
 */
#include "kit/Kit.h"
#include "kit/LookAndFeel.h"

namespace vyr
{
KitInstance& kitOf (const juce::Component& component)
{
    if (auto* kitLook = dynamic_cast<LookAndFeel*> (&component.getLookAndFeel()))
        return kitLook->getKit();

    return vyr_default::kit();
}

const ProductColours& productColoursOf (const juce::Component& component)
{
    return kitOf (component).colours;
}

namespace vyr_default
{
    KitInstance& kit()
    {
        // Built on the first call and then kept, so colours written through the reference reach
        // later callers.
        static KitInstance instance { "VYR-RACK", true, {} };
        return instance;
    }

    ProductColours& productColours() { return kit().colours; }
} // namespace vyr_default
} // namespace vyr

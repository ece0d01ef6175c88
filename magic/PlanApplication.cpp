/*
 * Settles which key a MAGIC chain is built for, plans the chain and installs it in the rack. The
 * order matters: the key goes into the report before buildPlan receives it, and the card texts are
 * finished before applyPlan takes the items. A non-empty keySource doubles as the flag that a key
 * came from outside the report.
 */
#include "magic/PlanApplication.h"

#include "kit/KeyRecord.h"
#include "rack/RackProcessor.h"

#include <cstring>

namespace magic
{
juce::String chainNameForStyle (int style)
{
    return juce::String (juce::CharPointer_UTF8 ("MAGIC \xc2\xb7 ")) + kStyles[juce::jlimit (0, 4, style)].name;
}

void applyMagicChain (RackProcessor& rack, Report& report, int style, float amount, ChainPlan& plan, juce::String& keySource)
{
    keySource.clear();
    const auto best = rack.getChain().findBestKey();
    const auto record = vyr::readKeyRecord();
    // A confident key finder slot wins over the stored record. With neither, the report keeps its
    // own key and confidence.
    if (best.found && best.confidence >= 0.45f)
    {
        report.keyRoot = best.root;
        report.keyMinor = best.minor;
        keySource = "VYR-TONIQ";
    }
    else if (record.valid)
    {
        report.keyRoot = record.root;
        report.keyMinor = record.minor;
        keySource = "VYR-TONIQ";
    }
    if (keySource.isNotEmpty())
        report.keyConfidence = 1.0f;

    plan = buildPlan (report, style, amount);
    if (keySource.isNotEmpty())
        for (auto& item : plan.items)
            if (item.type.startsWith ("INTONA"))
                item.detail = keyName (report.keyRoot, report.keyMinor) + "  (VYR-TONIQ)";

    bool hasKeyFinder = false;
    for (const auto& slot : rack.getChain().getSlots())
        hasKeyFinder |= std::strcmp (slot->descriptor->type, "TONIQ") == 0;
    // The card shows a found key even when its confidence is below 0.45.
    if (hasKeyFinder)
        plan.items.insert (plan.items.begin(),
                           PlanItem { "TONIQ", {}, best.found ? keyName (best.root, best.minor) : juce::String ("Listening..."),
                                      "key for VYR-INTONA" });

    // The rack keeps its key finder slots first and never makes one from the plan.
    rack.getChain().applyPlan (plan.items, chainNameForStyle (style));
}
} // namespace magic

#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** One of the chains the rack ships with. */
struct FactoryChain
{
    juce::String name;
    juce::StringArray slots; ///< each SLOT element's type attribute, unchanged, in order
    juce::String xml;        ///< the whole chain text (root "VYRCHAIN")
};

namespace factorychains
{
/** A module state block as the modules wrote it at version 1.0.0: root tag, properties in
    order, then (parameter ID, plain value) pairs in order. */
struct StateTable
{
    juce::String tag;
    std::vector<std::pair<juce::String, juce::String>> properties;
    std::vector<std::pair<juce::String, float>> params;
};

struct ChainTable
{
    juce::String name;
    std::vector<std::pair<juce::String, StateTable>> slots; ///< type key and its state
};

/** The four chains as tables, in menu order. */
const std::vector<ChainTable>& getTables();

/** The four chain texts, generated once from the tables. Any thread. */
const juce::StringArray& getTexts();

/** Encodes one state table in the framework's binary XML form ("VC2!"). */
juce::MemoryBlock encodeState (const StateTable& table);
} // namespace factorychains

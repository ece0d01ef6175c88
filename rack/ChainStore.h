#pragma once

#include "rack/FactoryChains.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class RackAudioPath;
class RackChain;

/** The chain as it is kept: the chain XML, the rack state the host stores, the user's chain files,
    the factory chains and the snapshot MAGIC takes before it replaces the chain. */
class ChainStore
{
public:
    /** Reads and replaces the chain; restoring MAGIC's snapshot also ends its rack-wide bypass. */
    ChainStore (RackChain& chain, RackAudioPath& audioPath);

    //============================================================================== chain XML and rack state
    /** The chain element of the current chain under the given root tag ("VYRCHAIN" or "VYRRACK"). */
    std::unique_ptr<juce::XmlElement> createChainXml (const juce::String& rootTag) const;

    /** Replaces the chain by the element's SLOTs (at most 10; a type this version lacks becomes a
        placeholder keeping its state) and takes its name. The root tag is not looked at. False,
        nothing changed, when the element has SLOTs and none of them can be read. */
    bool applyChainXml (const juce::XmlElement& element);

    /** What the last chain load has to tell the user: why nothing was loaded, or which modules
        are placeholders; empty when there is nothing to tell. Any thread. */
    juce::String getLoadMessage() const;

    /** The rack state block: the chain element "VYRRACK" with the selection, in binary XML. */
    void writeState (juce::MemoryBlock& destData) const;

    /** Restores chain and selection from a rack state block; anything else leaves both as they were. */
    void readState (const void* data, int sizeInBytes);

    //============================================================================== chain files
    /** Documents/QUINTAR/VYR-RACK/Chains, created when missing. */
    static juce::File getChainsFolder();

    /** Every "*.vyrchain" directly in the chains folder, sorted by full path ignoring case. */
    static juce::Array<juce::File> getUserChainFiles();

    /** Name a chain file gives the chain: its file name without the last extension. */
    static juce::String chainNameOfFile (const juce::File& file);

    /** Writes the chain as "<legal name>.vyrchain"; false (name unchanged) when the name is empty
        after cleaning or the write fails. */
    bool saveChainFile (const juce::String& name);

    /** Loads a chain file; the chain takes the file's name. False, nothing changed, when the file
        is too large to be a chain, does not parse, its root is not "VYRCHAIN" or it has no slot
        that can be read (getLoadMessage then says why). */
    bool loadChainFile (const juce::File& file);

    /** Loads the next (+1) or previous (-1) of the factory chains followed by the chain files. */
    void stepChain (int direction);

    //============================================================================== factory chains
    /** The built-in chains, parsed anew on every call. Any thread. */
    static std::vector<FactoryChain> getFactoryChains();

    /** Loads factory chain index; nothing happens for an index out of range. */
    void loadFactoryChain (int index);

    //============================================================================== MAGIC's snapshot
    /** Keeps the current chain as text for restoreChainSnapshot. */
    void storeChainSnapshot();

    /** Clears the rack-wide bypass and puts the stored chain back, when there is one. */
    void restoreChainSnapshot();

private:
    void setLoadMessage (const juce::String& message);

    RackChain& chain;
    RackAudioPath& audioPath;

    mutable juce::SpinLock messageLock;
    juce::String loadMessage; // under messageLock: a host may restore state on its own thread
    juce::String chainSnapshot;

    JUCE_DECLARE_NON_COPYABLE (ChainStore)
};

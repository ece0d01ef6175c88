#pragma once

#include <juce_core/juce_core.h>

namespace mod_intonapro
{
/** One read of the published key record. When valid is false the other fields are 0. */
struct KeyFileRecord
{
    bool valid = false;
    int root = 0;       ///< pitch class of the tonic, 0 = C
    bool minor = false;
    juce::int64 time = 0; ///< ms since the epoch, as written
};

/** Documents/QUINTAR/VYR/vyr-toniq.txt; neither the file nor its folder is created. */
juce::File keyFilePath();
/** Reads and checks the key record; anything missing, oversized or malformed gives an invalid record. */
KeyFileRecord readKeyFile();
} // namespace mod_intonapro

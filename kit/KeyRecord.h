#pragma once

#include <juce_core/juce_core.h>

namespace vyr
{
/** One read of the key record "vyr-toniq.txt" that the key finder writes. When valid is false
    the other fields are 0. */
struct KeyRecord
{
    bool valid = false;
    int root = 0;          ///< pitch class of the tonic, 0 = C
    bool minor = false;
    juce::int64 time = 0;  ///< ms since the epoch, as written
};

/** Documents/QUINTAR/VYR/vyr-toniq.txt; neither the file nor its folder is created. */
juce::File getKeyRecordFile();

/** Records further from the clock than this, either way, are refused. */
constexpr juce::int64 keyRecordMaxAgeMs = 43200000;

/** Reads the key record as every reader reads it (the tuners and MAGIC). It is outside input:
    at most 4096 bytes; "root" and "time" must be whole numbers (an optional sign, then digits),
    root 0..11, time at least 1 and within 12 hours of now; anything else is no record. */
KeyRecord readKeyRecord();
} // namespace vyr

#pragma once

#include "kit/KeyRecord.h"

namespace mod_common::tuner
{
/** One read of the published key record. When valid is false the other fields are 0. */
using KeyFileRecord = vyr::KeyRecord;

/** Documents/QUINTAR/VYR/vyr-toniq.txt; neither the file nor its folder is created. */
juce::File keyFilePath();
/** Reads and checks the key record; anything missing, oversized or malformed gives an invalid record. */
KeyFileRecord readKeyFile();
} // namespace mod_common::tuner

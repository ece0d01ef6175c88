#include "modules/common/KeyFile.h"

namespace mod_common::tuner
{
juce::File keyFilePath()
{
    return vyr::getKeyRecordFile();
}

KeyFileRecord readKeyFile()
{
    // The one reader of the record, so the tuners and MAGIC take or refuse a record alike.
    return vyr::readKeyRecord();
}
} // namespace mod_common::tuner

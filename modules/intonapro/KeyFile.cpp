#include "modules/intonapro/KeyFile.h"

namespace mod_intonapro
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
} // namespace mod_intonapro

#include "modules/intonapro/KeyFile.h"

#include "rack/KeyRecord.h"

namespace mod_intonapro
{
juce::File keyFilePath()
{
    return vyr::getKeyRecordFile();
}

KeyFileRecord readKeyFile()
{
    // The one reader of the record, so the tuners and MAGIC take or refuse a record alike.
    const auto r = vyr::readKeyRecord();
    KeyFileRecord record;
    record.valid = r.valid;
    record.root = r.root;
    record.minor = r.minor;
    record.time = r.time;
    return record;
}
} // namespace mod_intonapro

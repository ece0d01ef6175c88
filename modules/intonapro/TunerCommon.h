#pragma once

namespace mod_common::tuner
{
}

namespace mod_intonapro
{
// The look, the tables, the key-file reader and the toast this tuner shares with the light one.
using namespace mod_common::tuner;
} // namespace mod_intonapro

#pragma once

#include <juce_core/juce_core.h>

namespace vyr
{
/** Update server used when Documents/QUINTAR/server_url.txt gives none. */
inline constexpr const char* defaultServerBase = "https://updates.quintar.audio/v1";

/** Where the update banner leads when a reply carries no https download address. */
inline constexpr const char* makerWebSite = "https://quintar.audio";

/** The product key: names the update cache and, reduced, the product id of the request. */
inline constexpr const char* productKey = "VYR_RACK";

/** Version of this build, compared against the server's latest. */
inline constexpr const char* currentVersion = "1.1.0";

/** The update server's base address, without trailing "/". Reads server_url.txt on every call. */
juce::String getServerBase();
} // namespace vyr

#include "rack/ModuleCatalog.h"

#include <gtest/gtest.h>

TEST (ModuleCatalog, Placeholder) { EXPECT_EQ (ModuleCatalog::getDescriptors().size(), 16u); }

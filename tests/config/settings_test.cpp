// Settings: defaults and derived sizes.
#include "config/settings.h"
#include "testsupport.h"

#include <gtest/gtest.h>

TEST(Settings, DefaultsGiveTheDocumentedSizes) {
  restartsettings();
  EXPECT_EQ(Ramsize, 16777216u);
  EXPECT_EQ(Maxblocksize, 1572864u);
  EXPECT_EQ(Cachetreshold, 32768u);
  EXPECT_EQ(Cacheburstblocksize, 4u);
  EXPECT_EQ(Cachemaxblocksize, 1024u);
  EXPECT_EQ(Cacheblocksize, 32u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(workspace) % 32, 0u);
}

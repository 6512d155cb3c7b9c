#include "platform/window.h"

#include <gtest/gtest.h>

TEST(PlatWindow, CreatesSizesAndPumpsHeadless) {
  PlatWindow* w = PlatWindow_Create("Quorlane", nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(PlatWindow_SetMode(w, 0, 0, 320, 200, false));
  int width = 0, height = 0;
  PlatWindow_GetSize(w, &width, &height);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 200);
  EXPECT_TRUE(PlatWindow_Pump(w));
  EXPECT_NE(PlatWindow_SdlHandle(w), nullptr);
  PlatWindow_Destroy(w);
}

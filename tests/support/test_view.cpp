/*
 * Writes the projection centre directly, then sets field of view and clip bounds to match it.
 */
#include "tests/support/test_view.h"

#include "render/poly.h"
#include "render/view.h"

void TestView_Setup640x480() {
  gScreenCenterX = 320.0f;
  gScreenCenterY = 240.0f;
  View_SetFov(90.0f);
  Poly_SetScreenBounds(640.0f, 480.0f);
}

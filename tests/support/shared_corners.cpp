/*
 * Draws the same thing twice, with corner sharing off and then on, and compares what the recording
 * back end saw.
 */
#include "tests/support/shared_corners.h"

#include "actors/skindraw.h"
#include "render/camera.h"
#include "render/poly.h"
#include "render/render.h"
#include "tests/support/recording_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Pass {
  std::string log;
  std::vector<std::vector<ScreenVertex>> polys;
};

Pass Draw(const std::function<void()>& draw, i32 shared) {
  gPolySharedCorners = shared;
  RecBackend_Clear();
  // Unbinding makes both runs start alike; a material left bound by the first could otherwise
  // change the second's calls.
  gBoundMaterial = -1;
  draw();
  gPolySharedCorners = 1;
  return {RecBackend_Log(), RecBackend_Get().polys};
}

}  // namespace

size_t SharedCorners_ExpectAsPlain(const std::function<void()>& draw, const std::string& where) {
  const Pass plain = Draw(draw, 0), shared = Draw(draw, 1);
  EXPECT_EQ(shared.log, plain.log) << where;
  EXPECT_EQ(shared.polys.size(), plain.polys.size()) << where;
  // Differing counts have already failed the test, and indexing both lists together would run past
  // the shorter one.
  if (shared.polys.size() != plain.polys.size()) return 0;
  for (size_t i = 0; i < plain.polys.size(); ++i) {
    const auto& a = plain.polys[i];
    const auto& b = shared.polys[i];
    EXPECT_TRUE(a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0)
        << where << ": polygon " << i << " differs";
  }
  return plain.polys.size();
}

void SharedCorners_PlaceCamera(const Vec3& eye, const i32 angles[3]) {
  f32 r[9];
  Angles_ToMatrix(r, nullptr, angles);
  std::memcpy(gViewMatrix.r.m, r, sizeof r);
  Vec3 t;
  Vec3_MulMat3(eye, &t, gViewMatrix.r);
  // The translation is the negated, rotated eye: unturned at (10, 0, 0) it is (-10, 0, 0), which
  // puts the eye at the view origin.
  gViewMatrix.t = {-t.x, -t.y, -t.z};
  gCamera.position = eye;
}

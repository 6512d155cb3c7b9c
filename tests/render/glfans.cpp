// Fans gathered into client arrays draw what immediate mode draws: the same
// colour and depth bits, and the same current attributes left behind for the
// lines and points that follow, over a scene that changes every kind of state
// between runs of fans.
#include "tests/render/glfan_scene.h"

namespace {

using glfan_scene::DrawScene;
using glfan_scene::kH;
using glfan_scene::kW;
using glfan_scene::Materials;

struct Picture {
  std::vector<u8> rgba;
  std::vector<f32> depth;
  GLfloat colour[4], texCoord[4], fogCoord;
};

Picture Draw(bool arrays, const Materials& materials, u32 seed) {
  const i32 saved = gGLFanArrays;
  gGLFanArrays = arrays ? saved : 0;
  DrawScene(materials, seed);
  GL_FlushPolys();
  gGLFanArrays = saved;
  Picture p{};
  p.rgba.resize(size_t(kW * kH * 4));
  p.depth.resize(size_t(kW * kH));
  auto read = GLTest_Proc<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels");
  read(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
  read(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, p.depth.data());
  auto get = GLTest_Proc<void(GLenum, GLfloat*)>("glGetFloatv");
  get(GL_CURRENT_COLOR, p.colour);
  get(GL_CURRENT_TEXTURE_COORDS, p.texCoord);
  get(GL_CURRENT_FOG_COORD, &p.fogCoord);
  R_SwapBuffers();
  return p;
}

}  // namespace

TEST(GLFans, ArraysDrawTheBitsOfImmediateMode) {
  GLTestScreen screen;
  ASSERT_TRUE(screen.Start(kW, kH, false));
  ASSERT_EQ(gGLFanArrays, 1);  // Mesa has fog coordinate arrays
  Materials materials;
  for (u32 seed : {1u, 2u, 3u}) {
    const Picture plain = Draw(false, materials, seed), gathered = Draw(true, materials, seed);
    size_t colourDiffs = 0, depthDiffs = 0;
    for (size_t i = 0; i < plain.rgba.size(); ++i) colourDiffs += plain.rgba[i] != gathered.rgba[i];
    for (size_t i = 0; i < plain.depth.size(); ++i) depthDiffs += plain.depth[i] != gathered.depth[i];
    EXPECT_EQ(colourDiffs, 0u) << "seed " << seed;
    EXPECT_EQ(depthDiffs, 0u) << "seed " << seed;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(plain.colour[k], gathered.colour[k]) << "seed " << seed;
      EXPECT_EQ(plain.texCoord[k], gathered.texCoord[k]) << "seed " << seed;
    }
    EXPECT_EQ(plain.fogCoord, gathered.fogCoord) << "seed " << seed;
    // The scene is not empty: the clear colour does not fill it.
    size_t cleared = 0;
    for (size_t i = 0; i < plain.rgba.size(); i += 4) cleared += plain.rgba[i] == 0x20 && plain.rgba[i + 2] == 0x40;
    EXPECT_LT(cleared, plain.rgba.size() / 8);
  }
}

// State slots, drawing and read-back of the OpenGL back end.
#include "tests/render/gltest.h"

#include "render/opengl/gltexture.h"
#include "render/render.h"

namespace {
struct GLState : ::testing::Test {
  GLTestScreen screen;
  void SetUp() override { ASSERT_TRUE(screen.Start(64, 48)); }
  GLint Integer(GLenum what) {
    GLint v = -1;
    GLTest_Proc<void(GLenum, GLint*)>("glGetIntegerv")(what, &v);
    return v;
  }
  GLfloat Float(GLenum what, i32 index = 0) {
    GLfloat v[4] = {-1, -1, -1, -1};
    GLTest_Proc<void(GLenum, GLfloat*)>("glGetFloatv")(what, v);
    return v[index];
  }
  void Square(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour) {
    const f32 xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (i32 i = 0; i < 4; ++i) {
      gVertexBuffer[i] = {};
      gVertexBuffer[i].x = xs[i];
      gVertexBuffer[i].y = ys[i];
      gVertexBuffer[i].q = 1.0f;
      gVertexBuffer[i].depth = 100.0f;
      gVertexBuffer[i].colour = colour;
    }
    gPolyVerts = gVertexBuffer;
    gPolyVertCount = 4;
    R_DrawPoly();
  }
};
}  // namespace

TEST_F(GLState, ReadScreenGivesRowsTopDownIn565) {
  gClearColor = 0xFF0000FF;
  R_BeginFrame();
  R_DepthFunc(kDepthAlways);
  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineVertex);
  R_BlendMode(kBlendOpaque);
  Square(0, 47, 1, 48, 0xFFFF0000);  // screen pixel (0, 47): lower left of the rectangle below
  Square(1, 0, 2, 1, 0xFF00FF00);    // the top row, second pixel
  u16 px[2 * 2] = {};
  ASSERT_EQ(R_ReadScreen(0, 46, 2, 2, 4, px), 1);
  EXPECT_EQ(px[2], 0xF800);  // first pixel of the last row
  EXPECT_EQ(px[0], 0x001F);
  u16 top[2] = {};
  ASSERT_EQ(R_ReadScreen(0, 0, 2, 1, 4, top), 1);
  EXPECT_EQ(top[1], 0x07E0);
  EXPECT_EQ(R_ReadScreen(0, 0, 0, 1, 4, top), 0);
}

TEST_F(GLState, PolygonColourFollowsTheCombineCodes) {
  R_BeginFrame();
  R_ColorCombine(kCombineTextureConstant);
  R_AlphaCombine(kCombineTextureConstant);
  R_ConstantColor(0x80102030);
  Square(0, 0, 4, 4, 0xFFFFFFFF);
  EXPECT_NEAR(Float(GL_CURRENT_COLOR, 0), 0x10 / 255.0f, 1e-3);
  EXPECT_NEAR(Float(GL_CURRENT_COLOR, 3), 0x80 / 255.0f, 1e-3);

  R_ColorCombine(kCombineVertex);
  R_AlphaCombine(kCombineTexture);
  Square(0, 0, 4, 4, 0x40C0B0A0);  // vertex colours, the constant unused
  EXPECT_NEAR(Float(GL_CURRENT_COLOR, 0), 0xC0 / 255.0f, 1e-3);
  EXPECT_NEAR(Float(GL_CURRENT_COLOR, 3), 0x40 / 255.0f, 1e-3);
  // The draw consumed the records: w holds 1/q, z the depth times it.
  EXPECT_EQ(gVertexBuffer[0].w, 1.0f);
  EXPECT_EQ(gVertexBuffer[0].z, 100.0f);
}

TEST_F(GLState, CodesMapToOpenGLState) {
  R_BlendFunc(kBlendSrcAlpha, 11);
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_EQ(Integer(GL_BLEND_DST), GL_ZERO);
  R_DepthFunc(kDepthGreater);
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_GREATER);
  R_AlphaRef(0);
  EXPECT_FALSE(GLTest_Proc<GLboolean(GLenum)>("glIsEnabled")(GL_ALPHA_TEST));
  R_AlphaRef(20);
  EXPECT_FLOAT_EQ(Float(GL_ALPHA_TEST_REF), 20.0f / 255.0f);
  R_FogEnable(2);  // no change
  EXPECT_FALSE(GLTest_Proc<GLboolean(GLenum)>("glIsEnabled")(GL_FOG));
}

TEST_F(GLState, LinearFogRunsOnDistanceOrOnDepth) {
  const f32 law[2] = {100.0f, 1000.0f};
  ASSERT_EQ(gGLFogCoords, 1);  // Mesa has fog coordinates
  R_FogInit(kFogLinear, law);
  EXPECT_FLOAT_EQ(Float(GL_FOG_START), 100.0f);
  EXPECT_FLOAT_EQ(Float(GL_FOG_END), 1000.0f);
  EXPECT_EQ(gFogMode, kFogLinear);
  EXPECT_EQ(gFogParams[1], 1000.0f);

  gGLFogCoords = 0;  // a driver without them: depth values of the distances
  R_FogInit(kFogLinear, law);
  EXPECT_FLOAT_EQ(Float(GL_FOG_START), 8.0f * 65536.0f / 460.0f);
  EXPECT_FLOAT_EQ(Float(GL_FOG_END), 8.0f * 65536.0f / 1000.0f);
  gGLFogCoords = 1;

  const f32 density[1] = {0.25f};
  R_FogInit(kFogExp2, density);
  EXPECT_EQ(Integer(GL_FOG_MODE), GL_EXP2);
  EXPECT_FLOAT_EQ(Float(GL_FOG_DENSITY), 0.25f);
  EXPECT_TRUE(GLTest_Proc<GLboolean(GLenum)>("glIsEnabled")(GL_FOG));
}

TEST_F(GLState, ReactivationKeepsTexturesAndTheDepthFunction) {
  std::vector<u16> texels(4 * 4, 0xFFFF);
  Material m = GLTest_Material(0, 4, 4, texels.data(), 1);
  R_CreateMaterial(&m);
  R_DepthFunc(kDepthGreater);
  GLTest_Proc<void(GLenum)>("glDisable")(GL_ALPHA_TEST);
  PlatWindow_Minimise(screen.window);
  GL_SetWindowMode();
  EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_GREATER);
  EXPECT_TRUE(GLTest_Proc<GLboolean(GLenum)>("glIsEnabled")(GL_ALPHA_TEST));
  EXPECT_EQ(gGLWidth, 64);
  i32 count = 0;
  const u32* names = GL_MaterialNames(&m, &count);
  ASSERT_EQ(count, 1);
  EXPECT_TRUE(GLTest_Proc<GLboolean(GLuint)>("glIsTexture")(names[0]));
}

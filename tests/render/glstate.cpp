// State slots, drawing and read-back of the OpenGL back end.
#include "tests/render/gltest.h"

#include "render/opengl/gltexture.h"
#include "render/render.h"

namespace {
struct GLState : ::testing::Test {
  GLTestScreen screen;
  void SetUp() override { ASSERT_TRUE(screen.Start(64, 48)); }
  // Reads straight from OpenGL, so the back end's gathered fans go first.
  GLint Integer(GLenum what) {
    GL_FlushPolys();
    GLint v = -1;
    GLTest_Proc<void(GLenum, GLint*)>("glGetIntegerv")(what, &v);
    return v;
  }
  GLfloat Float(GLenum what, i32 index = 0) {
    GL_FlushPolys();
    GLfloat v[4] = {-1, -1, -1, -1};
    GLTest_Proc<void(GLenum, GLfloat*)>("glGetFloatv")(what, v);
    return v[index];
  }
  // A frame cleared to black that draws vertex colours as they are.
  void BeginOpaqueFrame() {
    gClearColor = 0xFF000000;
    R_BeginFrame();
    R_DepthFunc(kDepthAlways);
    R_ColorCombine(kCombineVertex);
    R_AlphaCombine(kCombineVertex);
    R_BlendMode(kBlendOpaque);
  }
  // A screen rectangle facing the viewer; q = 1 / its view distance.
  void Square(f32 x0, f32 y0, f32 x1, f32 y1, u32 colour, f32 q = 1.0f, f32 depth = 100.0f) {
    const f32 xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    for (i32 i = 0; i < 4; ++i) {
      gVertexBuffer[i] = {};
      gVertexBuffer[i].x = xs[i];
      gVertexBuffer[i].y = ys[i];
      gVertexBuffer[i].q = q;
      gVertexBuffer[i].depth = depth;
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
  // y is an OpenGL window coordinate: row 0 is the bottom one.
  u16 px[2 * 2] = {};
  ASSERT_EQ(R_ReadScreen(0, 0, 2, 2, 4, px), 1);
  EXPECT_EQ(px[2], 0xF800);  // first pixel of the last row
  EXPECT_EQ(px[0], 0x001F);
  u16 top[2] = {};
  ASSERT_EQ(R_ReadScreen(0, 47, 2, 1, 4, top), 1);
  EXPECT_EQ(top[1], 0x07E0);
  EXPECT_EQ(R_ReadScreen(0, 0, 0, 1, 4, top), 0);
}

TEST_F(GLState, AnOffCentreRectangleComesFromItsWindowCoordinates) {
  BeginOpaqueFrame();
  // The save thumbnail's rectangle of a 64 x 48 screen: x 10..53, y 12..45
  // from the bottom, that is screen rows 3..35 from the top.
  const i32 x0 = i32(64 * 0.166f), x1 = i32(64 * 0.836f), y0 = i32(48 * 0.27f), y1 = i32(48 * 0.94f);
  const i32 w = x1 - x0, h = y1 - y0;
  Square(f32(x0), f32(48 - y1), f32(x1), f32(48 - y0), 0xFF00FF00);
  Square(f32(x0), f32(48 - y0 - 1), f32(x0 + 1), f32(48 - y0), 0xFFFF0000);  // its lower-left pixel
  Square(f32(x1 - 1), f32(48 - y1), f32(x1), f32(48 - y1 + 1), 0xFF0000FF);  // its upper-right pixel
  std::vector<u16> px(size_t(w * h), 0);
  ASSERT_EQ(R_ReadScreen(x0, y0, w, h, w * 2, px.data()), 1);
  EXPECT_EQ(px[size_t((h - 1) * w)], 0xF800);
  EXPECT_EQ(px[size_t(w - 1)], 0x001F);
  EXPECT_EQ(px[size_t(h / 2 * w + w / 2)], 0x07E0);
  for (u16 p : px) EXPECT_NE(p, 0) << "a pixel from outside the rectangle";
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

// Fans drawn from arrays leave their last vertex's colour, texture and fog
// coordinates as the current ones, as immediate mode does, across the state
// changes that follow; a constant colour set after them takes the colour's
// place, and a line drawn then takes that colour.
TEST_F(GLState, FansLeaveTheirLastVertexUntilAConstantColour) {
  BeginOpaqueFrame();
  Square(0, 0, 4, 4, 0xFF336699, 0.5f, 40.0f);
  R_DepthMask(1);  // a state change between: the fan is drawn
  EXPECT_NEAR(Float(GL_CURRENT_COLOR, 0), 0x33 / 255.0f, 1e-6);
  EXPECT_NEAR(Float(GL_CURRENT_COLOR, 2), 0x99 / 255.0f, 1e-6);
  EXPECT_EQ(Float(GL_CURRENT_FOG_COORD), 40.0f);

  Square(0, 0, 4, 4, 0xFF112233, 0.25f, 20.0f);
  R_DepthMask(1);
  R_ConstantColor(0xFFFF0000);  // red, through the state changes after the fan
  R_DepthFunc(kDepthAlways);
  EXPECT_EQ(Float(GL_CURRENT_COLOR, 0), 1.0f);
  EXPECT_EQ(Float(GL_CURRENT_COLOR, 1), 0.0f);
  EXPECT_EQ(Float(GL_CURRENT_FOG_COORD), 20.0f);  // the fan's, still
  ScreenVertex a{}, b{};
  a.x = 10, a.y = 20.5f, b.x = 30, b.y = 20.5f;
  R_DrawLine(&a, &b);
  u16 px = 0;
  ASSERT_EQ(R_ReadScreen(20, 48 - 21, 1, 1, 2, &px), 1);
  EXPECT_EQ(px, 0xF800);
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
  for (i32 coords : {1, 0}) {  // with or without them: depth values of the distances
    gGLFogCoords = coords;
    R_FogInit(kFogLinear, law);
    EXPECT_FLOAT_EQ(Float(GL_FOG_START), 8.0f * 65536.0f / 460.0f);
    EXPECT_FLOAT_EQ(Float(GL_FOG_END), 8.0f * 65536.0f / 1000.0f);
  }
  gGLFogCoords = 1;
  EXPECT_EQ(gFogMode, kFogLinear);
  EXPECT_EQ(gFogParams[1], 1000.0f);
  gGL3dfx = 1;  // a 3dfx driver fogs on the distances themselves
  R_FogInit(kFogLinear, law);
  EXPECT_FLOAT_EQ(Float(GL_FOG_START), 100.0f);
  EXPECT_FLOAT_EQ(Float(GL_FOG_END), 1000.0f);
  gGL3dfx = 0;

  const f32 density[1] = {0.25f};
  R_FogInit(kFogExp2, density);
  EXPECT_EQ(Integer(GL_FOG_MODE), GL_EXP2);
  EXPECT_FLOAT_EQ(Float(GL_FOG_DENSITY), 0.25f);
  EXPECT_TRUE(GLTest_Proc<GLboolean(GLenum)>("glIsEnabled")(GL_FOG));
}

// The fog amount read back at known distances: fog starts at
// start + 0.4 x (end - start) and grows linearly in the depth value
// (n x 65536 / distance) up to the end distance.
TEST_F(GLState, LinearFogFollowsTheLawAtEveryDistance) {
  BeginOpaqueFrame();
  R_FogColor(0x000000);
  const f32 law[2] = {100.0f, 1000.0f};
  R_FogInit(kFogLinear, law);
  const f32 s = law[0] + 0.4f * (law[1] - law[0]), e = law[1];
  const f32 distances[] = {50, 300, 460, 520, 600, 700, 850, 1000, 2000};
  for (size_t i = 0; i < std::size(distances); ++i) {
    const f32 d = distances[i], q = 1.0f / d;
    Square(f32(i * 7), 10, f32(i * 7 + 6), 20, 0xFFFFFFFF, q, Poly_DepthValue(q));
  }
  R_FogEnable(0);
  for (size_t i = 0; i < std::size(distances); ++i) {
    const f32 d = distances[i];
    const f32 clear = std::clamp((1 / e - 1 / d) / (1 / e - 1 / s), 0.0f, 1.0f);
    u16 px = 0;
    ASSERT_EQ(R_ReadScreen(i32(i * 7 + 3), 48 - 15, 1, 1, 2, &px), 1);
    const i32 green = (px >> 5) & 63;  // six bits: the finest channel
    EXPECT_NEAR(green, 63.0f * clear, 1.5f) << "distance " << d;
  }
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

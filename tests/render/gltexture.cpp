// Textures of the OpenGL back end: texel expansion, downscale, and the
// texture objects a material gets and binds.
#include "tests/render/gltest.h"

#include "core/frametime.h"
#include "render/opengl/gltexture.h"
#include "render/render.h"

#include <vector>

// Two plain tests run the texel and rescale routines on small arrays; the others need a live
// context and read the result back from the driver rather than trusting the back end's own
// records. Those follow one path: build a material in script space, create its texture objects,
// set it so that its frame is the bound 2D texture, then query that binding. The order matters,
// because the level, wrap and image queries answer for whatever is bound at that moment. Filter,
// GLU, clamp and blend choices are globals, so a test sets them before the call that reads them.
TEST(GLTexels, ExpandByFormat) {
  // The length of want also says how many channels are compared: three for 565, which has no
  // alpha, and four for the rest.
  struct Case {
    u32 code;
    u16 texel;
    std::vector<u8> want;
  } cases[] = {
      {kTexel565, 0xFFFF, {248, 252, 248}},  // low bits zero, not replicated
      {kTexel565, 0xF800, {248, 0, 0}},
      {kTexel565, 0x07E0, {0, 252, 0}},
      {kTexel1555, 0xFFFF, {254, 254, 254, 255}},  // 31 x (1/31 in single) x 255
      {kTexel1555, 0xFFFE, {254, 254, 254, 0}},
      {kTexel1555, 0x0842, {8, 8, 8, 0}},  // 1 x k x 255 = 8.2
      {kTexel4444, 0xFFFF, {255, 255, 255, 255}},
      {kTexel4444, 0x1234, {17, 34, 51, 68}},
      {0x1234, 0xFFFF, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starting from ones shows that the unknown code 0x1234 really writes zeros instead of leaving
    // the output alone.
    u8 out[4] = {1, 1, 1, 1};
    Texel16ToRGBA(&c.texel, 1, 1, c.code, out);
    EXPECT_EQ(std::vector<u8>(out, out + c.want.size()), c.want)
        << std::hex << c.code << " " << c.texel;
  }
}

TEST(GLTexels, RescaleAveragesCornerTexels) {
  const u8 src[4 * 2] = {0, 4, 8, 12, 16, 20, 24, 28};  // 4 x 2, one byte a texel
  u8 half[2] = {};
  // Each output byte is the mean of a 2 x 2 block, rounded down: 40 >> 2 = 10 on the left and 72
  // >> 2 = 18 on the right.
  Image_Rescale(4, 2, 1, src, 2, 1, half);
  EXPECT_EQ(half[0], (0 + 4 + 16 + 20) >> 2);
  EXPECT_EQ(half[1], (8 + 12 + 24 + 28) >> 2);
  // A side that does not shrink counts its row twice.
  u8 row[2] = {};
  Image_Rescale(4, 1, 1, src, 2, 1, row);
  EXPECT_EQ(row[0], (0 + 4 + 0 + 4) >> 2);
}

namespace {
// Each test gets a fresh 64 x 64 window and context, which the screen member's destructor takes
// down. If the start fails, the assertion in SetUp keeps the test body from running.
struct GLTextures : ::testing::Test {
  GLTestScreen screen;
  void SetUp() override { ASSERT_TRUE(screen.Start(64, 64)); }
  GLint LevelSize(i32 level, GLenum what) {
    // The -1 stays if the driver rejects the query, so a failed call is not mistaken for a size of
    // 0.
    GLint v = -1;
    GLTest_Proc<void(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv")(GL_TEXTURE_2D,
                                                                                  level, what, &v);
    return v;
  }
  // Only for states of a single value: the driver writes as many values as the state has, and v
  // has room for one.
  GLint Integer(GLenum what) {
    GLint v = -1;
    GLTest_Proc<void(GLenum, GLint*)>("glGetIntegerv")(what, &v);
    return v;
  }
  GLfloat Float(GLenum what) {
    GLfloat v = -1;
    GLTest_Proc<void(GLenum, GLfloat*)>("glGetFloatv")(what, &v);
    return v;
  }
  bool Enabled(GLenum what) { return GLTest_Proc<GLboolean(GLenum)>("glIsEnabled")(what); }
};
}  // namespace

TEST_F(GLTextures, EveryFrameGetsItsOwnObjectInFrameOrder) {
  std::vector<u16> texels(8 * 8 * 4, 0xF800);
  Material m = GLTest_Material(0, 8, 8, texels.data(), 4);
  GL_CreateMaterial(&m);
  i32 count = 0;
  const u32* names = GL_MaterialNames(&m, &count);
  ASSERT_EQ(count, 4);
  auto isTexture = GLTest_Proc<GLboolean(GLuint)>("glIsTexture");
  // A generated name counts as a texture only once it has been bound, so this shows that every
  // frame was set up, not just given a name.
  for (i32 i = 0; i < 4; ++i) EXPECT_TRUE(isTexture(names[i]));
  EXPECT_LT(names[0], names[3]);
  EXPECT_EQ(gBoundMaterial, -1);
  // The name is copied out because the delete may take the array behind names with it.
  const u32 first = names[0];
  GL_DeleteMaterial(&m);
  EXPECT_EQ(m.handle, 0u);
  EXPECT_FALSE(isTexture(first));
}

TEST_F(GLTextures, QualityTwoHalvesAndTheOwnChainReachesOneTexel) {
  std::vector<u16> texels(64 * 32, 0x07E0);
  Material m = GLTest_Material(0, 64, 32, texels.data(), 1);
  gTextureFilter = 2;
  // Without GLU the back end must build the smaller levels itself.
  gGLHaveGlu = 0;
  GL_CreateMaterial(&m);
  EXPECT_EQ(gGLMinFilter, f32(GL_LINEAR_MIPMAP_NEAREST));
  GL_SetMaterial(&m, 0, 0);
  // 64 x 32 is halved before upload, so level 0 is 32 x 16. Each level halves again, and a side
  // that has reached 1 stays there, as in 2 x 1 to 1 x 1.
  const GLint sizes[][2] = {{32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (i32 k = 0; k < 6; ++k) {
    EXPECT_EQ(LevelSize(k, GL_TEXTURE_WIDTH), sizes[k][0]) << k;
    EXPECT_EQ(LevelSize(k, GL_TEXTURE_HEIGHT), sizes[k][1]) << k;
  }
  // A level that was never specified reports width 0, which proves the chain ends at 1 x 1.
  EXPECT_EQ(LevelSize(6, GL_TEXTURE_WIDTH), 0);
  gTextureFilter = 0;
}

TEST_F(GLTextures, ATallTextureUploadsWhole) {
  std::vector<u16> texels(64 * 512, 0x001F);
  Material m = GLTest_Material(0, 64, 512, texels.data(), 1);
  gGLHaveGlu = 0;
  GL_CreateMaterial(&m);
  GL_SetMaterial(&m, 0, 0);
  EXPECT_EQ(LevelSize(0, GL_TEXTURE_WIDTH), 64);
  EXPECT_EQ(LevelSize(0, GL_TEXTURE_HEIGHT), 512);
  GL_DeleteMaterial(&m);
}

// Runs once through GLU and once through the back end's own upload. With an alignment of 4 each
// 6-byte row would be taken as 8 bytes, shifting the second row.
TEST_F(GLTextures, RowsOfAnyWidthUploadByteExact) {
  // Two RGB texels are 6 bytes a row: only byte alignment keeps the rows apart.
  for (i32 glu : {1, 0}) {
    gGLHaveGlu = glu;
    const u16 texels[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Material m = GLTest_Material(0, 2, 2, texels, 1);
    GL_CreateMaterial(&m);
    GL_SetMaterial(&m, 0, 0);
    std::vector<u8> got(2 * 2 * 3), want(2 * 2 * 3);
    // The read-back follows the pack alignment too: at 4 the second row would start at byte 8 and
    // run to 14, past the 12 bytes of got.
    GLTest_Proc<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage")(
        GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, got.data());
    Texel16ToRGBA(texels, 2, 2, kTexel565, want.data());
    EXPECT_EQ(got, want) << "GLU " << glu;
  }
}

TEST_F(GLTextures, AlphaOnlyTexelsAreWhiteWithTheirAlpha) {
  const u8 alpha[4] = {0, 85, 170, 255};
  // The last argument makes a texel one byte, so the frame is 4 bytes long and not 8.
  Material m = GLTest_Material(0x50, 2, 2, alpha, 1, 1);
  GL_CreateMaterial(&m);
  GL_SetMaterial(&m, 0, 0);
  u8 got[16] = {};
  GLTest_Proc<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage")(
      GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got);
  for (i32 i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i * 4], 255);
    EXPECT_EQ(got[i * 4 + 3], alpha[i]);
  }
}

TEST_F(GLTextures, AnimatedFramesStepWithTheClockAndSkipRepeatedBinds) {
  std::vector<u16> texels(4 * 4 * 4, 0);
  Material m = GLTest_Material(0x1000000 | (10 << 16), 4, 4, texels.data(), 4);
  GL_CreateMaterial(&m);
  G_FrameTick = 1000;
  m.lastFrameTime = 850;
  // The clock is 150 past the last step. One step of 100 is taken and the stored time moves to
  // 950, not to 1000, so the remaining 50 counts towards the next frame.
  GL_SetMaterial(&m, 7, 0);
  EXPECT_EQ(m.currentFrame, 1);
  EXPECT_EQ(m.lastFrameTime, 950u);
  i32 count = 0;
  const u32* names = GL_MaterialNames(&m, &count);
  EXPECT_EQ(Integer(GL_TEXTURE_BINDING_2D), GLint(names[1]));
  // Taken after the first bind, so any further texture call would show as a difference.
  const i32 ops = gGLTextureOps;
  GL_SetMaterial(&m, 7, 0);  // same tick: no texture call
  EXPECT_EQ(gGLTextureOps, ops);
  EXPECT_EQ(m.currentFrame, 1);
  EXPECT_EQ(gBoundMaterial, 7);
}

TEST_F(GLTextures, CutOutIsUnblendedWithItsOwnAlphaTest) {
  std::vector<u16> texels(4 * 4, 0xFFFF);
  Material cut = GLTest_Material(0x90, 4, 4, texels.data(), 1);
  Material add = GLTest_Material(0x30, 4, 4, texels.data(), 1);
  Material plain = GLTest_Material(0, 4, 4, texels.data(), 1);
  for (Material* m : {&cut, &add, &plain}) GL_CreateMaterial(m);

  // Each material is set under its own index, so none of these binds can pass for a repeat of the
  // one before.
  GL_SetMaterial(&cut, 0, 0);
  EXPECT_FALSE(Enabled(GL_BLEND));
  EXPECT_TRUE(Enabled(GL_ALPHA_TEST));
  EXPECT_FLOAT_EQ(Float(GL_ALPHA_TEST_REF), 20.0f / 255.0f);

  GL_SetMaterial(&add, 1, 0);
  EXPECT_TRUE(Enabled(GL_BLEND));
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_ONE);
  EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE);

  GL_SetMaterial(&plain, 2, 0);  // opaque materials blend too
  EXPECT_TRUE(Enabled(GL_BLEND));
  EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
  EXPECT_FLOAT_EQ(Float(GL_ALPHA_TEST_REF), 1.0f / 255.0f);

  // A parked blend slot keeps the caller's blending.
  R_BlendMode = R_Null;
  // Blending is still on from the plain material. The same call turned it off above, but with
  // R_Null in the slot it must leave it alone.
  GL_SetMaterial(&cut, 0, 0);
  EXPECT_TRUE(Enabled(GL_BLEND));
  // The slot is a global that outlives this test, so the real function is put back.
  R_BlendMode = GL_BlendMode;
}

TEST_F(GLTextures, ClampReachesTheNextBind) {
  std::vector<u16> texels(4 * 4, 0);
  Material m = GLTest_Material(0, 4, 4, texels.data(), 1);
  GL_CreateMaterial(&m);
  R_TexClamp(1);
  GL_SetMaterial(&m, 0, 0);
  auto param = [](GLenum p) {
    GLint v = 0;
    GLTest_Proc<void(GLenum, GLenum, GLint*)>("glGetTexParameteriv")(GL_TEXTURE_2D, p, &v);
    return v;
  };
  EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_CLAMP);
  EXPECT_EQ(param(GL_TEXTURE_WRAP_T), GL_CLAMP);
  R_TexClamp(0);
  // Same material and same index as before: if this were skipped as a repeated bind, the texture
  // would keep GL_CLAMP.
  GL_SetMaterial(&m, 0, 0);
  EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_REPEAT);
}

TEST_F(GLTextures, NullAndBrokenMaterialsAreHarmless) {
  GL_SetMaterial(nullptr, 0, 0);
  GL_ReloadMaterial(nullptr);
  Material m{};
  m.width = 4000;  // larger than any texture: made empty, never read
  m.height = 4;
  m.frameCount = 1;
  // This address did not come from Space_Alloc, so the test relies on the oversized width stopping
  // the create and reload before they touch the pixels.
  m.pixels.a = 0x12345678;
  GL_CreateMaterial(&m);
  // Even a material made empty owns a handle, so setting, reloading and deleting it take the usual
  // path.
  EXPECT_NE(m.handle, 0u);
  GL_SetMaterial(&m, 0, 0);
  GL_ReloadMaterial(&m);
  GL_DeleteMaterial(&m);
  // The count is cut to 65536, which gives frame numbers 0 to 65535. The first objects were
  // deleted above, so this create starts without a handle.
  m.frameCount = 1 << 30;  // a corrupt count: no more frames than currentFrame can name
  GL_CreateMaterial(&m);
  i32 count = 0;
  GL_MaterialNames(&m, &count);
  EXPECT_EQ(count, 65536);
  GL_DeleteMaterial(&m);
}

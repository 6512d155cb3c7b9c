/*
 * Puts a board-style drawing interface on top of the software pixel core. One global Board holds
 * the texture memory, frame buffers and current SgpuState; setter calls translate board codes into
 * that state, and draw calls read caller vertices through the vertex layout and queue them with
 * the state. The queue is flushed before buffers are shown, locked, read or closed and before
 * texture memory is overwritten, because queued commands refer to that memory. Board_GlideInit
 * must come before Board_SstWinOpen, and drawing has no effect until a window is open. Callers can
 * also reach the entry points by name through Board_GetProc.
 */
#include "platform/softgpu_board.h"

#include "platform/window.h"

#include <algorithm>
#include <cstring>

// Indexed by the board's resolution code, so the order is part of the interface: code 7 is 640x480
// and code 12 is 1024x768. Board_DefaultConfig and Board_SstWinOpen both rely on it.
const i32 kBoardResolutionSize[BOARD_RESOLUTION_COUNT][2] = {
    {320, 200}, {320, 240}, {400, 256}, {512, 384}, {640, 200},  {640, 350},   {640, 400},   {640, 480},
    {800, 600}, {960, 720}, {856, 480}, {512, 256}, {1024, 768}, {1280, 1024}, {1600, 1200}, {400, 300}};
// Indexed by refresh code, in the board's order and not by rate: code 3 is 75 Hz, while code 7 is
// 85 Hz.
const i32 kBoardRefreshRate[BOARD_REFRESH_COUNT] = {60, 70, 72, 75, 80, 90, 100, 85, 120};

// Entry points count themselves before checking arguments, so refused calls are included.
// BC_Unsupported also rises inside supported calls that receive a code the board does not model,
// so one call can raise two counters.
u32 gBoardCalls[BC_Count];

namespace {

// Parameters are read from within this many bytes of a vertex's start.
constexpr i32 kBoardMaxVertexOffset = 248;

// Byte offsets of each parameter inside a caller's vertex; -1 means absent, and ToVertex then
// supplies a default.
struct VertexLayout {
  i32 xy = -1, z = -1, q = -1, st0 = -1, pargb = -1;
};

// A texture chain unpacked to ARGB. start and bytes describe the padded source range in texture
// memory, which DropDecoded tests for overlap; texels holds the levels back to back, largest
// first, without padding.
struct DecodedChain {
  u32 start, bytes;
  i32 format, largeLog2, smallLog2, aspectLog2;
  std::vector<u32> texels;
};
// In texels, not bytes: 16,777,216 of them, or 64 MiB at four bytes each. Decoded compares the
// total before adding a chain, so the cache can pass the limit by the size of the last chain.
constexpr u64 kDecodedTexelLimit = 16u << 20;

// The whole device. There is a single instance, so the entry points share one window, one state
// and one texture memory.
struct Board {
  BoardConfig config = Board_DefaultConfig();
  bool initialised = false;
  bool open = false;
  u32 context = 0;
  i32 width = 0, height = 0;
  // Two buffers per format, but Board_SstWinOpen fills just the pair that matches
  // config.bufferFormat; the other pair stays empty.
  std::vector<u16> colour16[2];
  std::vector<u32> colour32[2];
  // One depth buffer serves both colour buffers, so a swap leaves its contents in place for the
  // next frame.
  std::vector<u32> depth;
  // Index of the buffer being drawn, 0 or 1; the front buffer is backIndex ^ 1.
  int backIndex = 1;
  u64 frames = 0;
  SgpuPresenter* presenter = nullptr;

  // Raw chains as downloaded, level padding included. The core samples the decoded copies, so a
  // write here must be followed by DropDecoded.
  std::vector<u8> textureMemory;
  SgpuState state;
  VertexLayout layout;
  bool mipDitherAllowed = false;
  // The mode as the program asked for it. It is kept apart from state.texture.mipMode because the
  // result also depends on mipDitherAllowed, which can change later.
  i32 mipMode = BOARD_MIPMAP_DISABLE;
  // The caller's raw blend codes, kept for Board_View; drawing uses the translated factors in
  // state.
  i32 blend[4] = {BOARD_BLEND_ONE, BOARD_BLEND_ZERO, BOARD_BLEND_ONE, BOARD_BLEND_ZERO};
  i32 fogMode = BOARD_FOG_DISABLE;
  u32 sourcedStart = 0;
  i32 sourcedFormat = 0;
  BoardTexInfo sourcedInfo{};
  // True once SourceChain has succeeded for the latest Board_TexSource. It lets a download tell a
  // chain that was dropped from the cache, and must be pointed at again, from a source that was
  // refused.
  bool sourced = false;
  bool locked = false;
  bool frontWrite = false;  // the lock writes the front buffer, which is on the screen
  // Sourced chains decoded to 8888 once, keyed by their place and shape;
  // a download over a chain drops it.
  std::vector<DecodedChain> decoded;
  u64 decodedTexels = 0;
  // A vertex array's vertices and its triangles' corners, kept for the next.
  std::vector<SgpuVertex> arrayVertices;
  std::vector<u32> arrayCorners;
};

Board gBoard;

// Describes one colour buffer together with the shared depth buffer. With no window open it
// returns a default target: null pointers and zero size.
SgpuTarget BufferTarget(int index) {
  SgpuTarget t;
  if (!gBoard.open) return t;
  t.width = gBoard.width;
  t.height = gBoard.height;
  t.colourStride = t.depthStride = gBoard.width;
  t.format = gBoard.config.bufferFormat;
  t.colour = t.format == SGPU_BUF_565 ? (void*)gBoard.colour16[index].data()
                                      : (void*)gBoard.colour32[index].data();
  t.depth = gBoard.depth.data();
  return t;
}

SgpuTarget Back() { return BufferTarget(gBoard.backIndex); }

// Copies the bytes instead of casting the pointer, since a caller's stride and offsets need not be
// aligned for a float. A negative offset gives the fallback.
f32 ReadF32(const u8* v, i32 offset, f32 fallback) {
  if (offset < 0) return fallback;
  f32 f;
  std::memcpy(&f, v + offset, 4);
  return f;
}

// Builds a core vertex from caller memory using the current layout. Absent parameters become 0,
// except q, which becomes 1 so that the division by q changes nothing, and colour, which becomes
// opaque white. s and t are passed through unscaled, so the caller must already have multiplied
// them by q.
SgpuVertex ToVertex(const void* p) {
  const u8* v = static_cast<const u8*>(p);
  const VertexLayout& l = gBoard.layout;
  SgpuVertex out{};
  out.x = ReadF32(v, l.xy, 0);
  // y follows x by four bytes. The absent case is tested first because -1 + 4 would look like a
  // valid offset of 3.
  out.y = ReadF32(v, l.xy < 0 ? -1 : l.xy + 4, 0);
  out.depth = ReadF32(v, l.z, 0);
  out.q = ReadF32(v, l.q, 1);
  out.s = ReadF32(v, l.st0, 0);
  out.t = ReadF32(v, l.st0 < 0 ? -1 : l.st0 + 4, 0);
  out.argb = 0xFFFFFFFF;
  if (l.pargb >= 0) std::memcpy(&out.argb, v + l.pargb, 4);
  return out;
}

// Drawing goes through the core's bins, shaded on the board's threads when
// a frame is shown, read, locked or its textures change. While the frame
// buffer is locked the program writes it directly, so draws land at once.
void Triangle(const void* a, const void* b, const void* c) {
  // Checks the window and the pointers here, as Board_DrawTriangle passes its arguments straight
  // on. Line and Point leave those checks to their callers.
  if (!gBoard.open || !a || !b || !c) return;
  if (gBoard.locked) Sgpu_DrawTriangle(Back(), gBoard.state, ToVertex(a), ToVertex(b), ToVertex(c));
  else Sgpu_QueueTriangle(Back(), gBoard.state, ToVertex(a), ToVertex(b), ToVertex(c));
}

void Line(const void* a, const void* b) {
  if (gBoard.locked) Sgpu_DrawLine(Back(), gBoard.state, ToVertex(a), ToVertex(b));
  else Sgpu_QueueLine(Back(), gBoard.state, ToVertex(a), ToVertex(b));
}

void Point(const void* a) {
  if (gBoard.locked) Sgpu_DrawPoint(Back(), gBoard.state, ToVertex(a));
  else Sgpu_QueuePoint(Back(), gBoard.state, ToVertex(a));
}

// A vertex array's triangles: each vertex read once, the triangles queued
// together (fans from the first vertex; strips and lists as the board's
// single triangles draw them).
void Triangles(u32 mode, u32 count, const u8* v, u32 stride) {
  // count is unsigned, so without this return count - 2 would wrap to a huge number for 0 or 1
  // vertices.
  if (count < 3) return;
  // Borrowed from the board so that repeated arrays reuse the storage. Both are resized below, so
  // no length carries over from an earlier call.
  std::vector<SgpuVertex>& verts = gBoard.arrayVertices;
  std::vector<u32>& corners = gBoard.arrayCorners;
  verts.resize(count);
  for (u32 i = 0; i < count; ++i) verts[i] = ToVertex(v + (size_t)i * stride);
  // Lists use three vertices per triangle and ignore leftovers: 7 vertices make 2 triangles.
  // Strips and fans make one triangle for each vertex after the second, so 7 vertices make 5.
  const u32 n = mode == BOARD_TRIANGLES ? count / 3 : count - 2;
  corners.resize((size_t)n * 3);
  u32* c = corners.data();
  for (u32 k = 0; k < n; ++k, c += 3) {
    // i is the triangle's last vertex. For k = 1 a list gives corners 3, 4, 5, a strip gives 1, 2,
    // 3 and a fan gives 0, 2, 3. Strip corners stay in array order, so the winding alternates from
    // one triangle to the next.
    const u32 i = mode == BOARD_TRIANGLES ? 3 * k + 2 : k + 2;
    c[0] = mode == BOARD_TRIANGLE_FAN ? 0 : i - 2;
    c[1] = i - 1;
    c[2] = i;
  }
  if (!gBoard.locked) return Sgpu_QueueTriangles(Back(), gBoard.state, verts.data(), corners.data(), n);
  // With the buffer locked, the same corner list is drawn through the immediate call, one triangle
  // at a time and in the same order.
  for (c = corners.data(); c < corners.data() + corners.size(); c += 3)
    Sgpu_DrawTriangle(Back(), gBoard.state, verts[c[0]], verts[c[1]], verts[c[2]]);
}

// Source of a combine from its function, factor, local and other codes.
SgpuSource CombineSource(i32 function, i32 factor, i32 local, i32 other) {
  // Any local code other than constant, and any other code besides texture and constant, falls
  // back to the iterated vertex colour.
  const SgpuSource localSource = local == BOARD_COMBINE_LOCAL_CONSTANT ? SGPU_SRC_CONSTANT : SGPU_SRC_ITERATED;
  const SgpuSource otherSource = other == BOARD_COMBINE_OTHER_TEXTURE    ? SGPU_SRC_TEXTURE
                                 : other == BOARD_COMBINE_OTHER_CONSTANT ? SGPU_SRC_CONSTANT
                                                                         : SGPU_SRC_ITERATED;
  if (function == BOARD_COMBINE_FUNCTION_LOCAL) return localSource;
  // Scaling the texture by the local colour is the one product the core has sources for, so the
  // other input must be the texture here.
  if (function == BOARD_COMBINE_FUNCTION_SCALE_OTHER && factor == BOARD_COMBINE_FACTOR_LOCAL &&
      otherSource == SGPU_SRC_TEXTURE)
    return localSource == SGPU_SRC_CONSTANT ? SGPU_SRC_TEXTURE_X_CONSTANT : SGPU_SRC_TEXTURE_X_ITERATED;
  // What is left is expressible when it is "other times one". Anything else is counted as
  // unsupported and approximated by the other input alone.
  if (function != BOARD_COMBINE_FUNCTION_SCALE_OTHER || factor != BOARD_COMBINE_FACTOR_ONE)
    ++gBoardCalls[BC_Unsupported];
  return otherSource;
}

// The "other colour" codes depend on the side: as a source factor they mean the destination
// colour, as a destination factor the source colour. An unknown code gives one for the source and
// zero for the destination, which together overwrite the pixel without blending.
SgpuBlendFactor BlendFactor(i32 code, bool sourceSide) {
  switch (code) {
    case BOARD_BLEND_ZERO: return SGPU_BF_ZERO;
    case BOARD_BLEND_SRC_ALPHA: return SGPU_BF_SRC_ALPHA;
    case BOARD_BLEND_OTHER_COLOR: return sourceSide ? SGPU_BF_DST_COLOR : SGPU_BF_SRC_COLOR;
    case BOARD_BLEND_DST_ALPHA: return SGPU_BF_DST_ALPHA;
    case BOARD_BLEND_ONE: return SGPU_BF_ONE;
    case BOARD_BLEND_ONE_MINUS_SRC_ALPHA: return SGPU_BF_ONE_MINUS_SRC_ALPHA;
    case BOARD_BLEND_ONE_MINUS_OTHER_COLOR:
      return sourceSide ? SGPU_BF_ONE_MINUS_DST_COLOR : SGPU_BF_ONE_MINUS_SRC_COLOR;
    case BOARD_BLEND_ONE_MINUS_DST_ALPHA: return SGPU_BF_ONE_MINUS_DST_ALPHA;
    case BOARD_BLEND_ALPHA_SATURATE: return SGPU_BF_SRC_ALPHA_SATURATE;
    default: return sourceSide ? SGPU_BF_ONE : SGPU_BF_ZERO;
  }
}

// Gives the core format and the bytes per texel of a board format code. On false the outputs are
// left untouched, so callers must test the result or set them beforehand.
bool TexFormat(i32 code, SgpuTexFormat* out, u32* bytes) {
  switch (code) {
    case BOARD_TEXFMT_ALPHA_8: *out = SGPU_TEX_A8; *bytes = 1; return true;
    case BOARD_TEXFMT_RGB_565: *out = SGPU_TEX_565; *bytes = 2; return true;
    case BOARD_TEXFMT_ARGB_1555: *out = SGPU_TEX_1555; *bytes = 2; return true;
    case BOARD_TEXFMT_ARGB_4444: *out = SGPU_TEX_4444; *bytes = 2; return true;
    case BOARD_TEXFMT_ARGB_8888: *out = SGPU_TEX_8888; *bytes = 4; return true;
    default: return false;
  }
}

// Bounds every field before it is used as a shift count. Sides go up to 2^11 = 2048, and a full
// chain from 11 down to 0 has 12 levels, exactly kSgpuMaxLevels.
bool ValidChain(const BoardTexInfo& info) {
  SgpuTexFormat f;
  u32 b;
  return TexFormat(info.format, &f, &b) && info.largeLog2 >= 0 && info.largeLog2 <= 11 &&
         info.smallLog2 >= 0 && info.smallLog2 <= info.largeLog2 && info.aspectLog2 >= -11 &&
         info.aspectLog2 <= 11;
}

// Texel count of the chain level whose larger side is 2^lod.
u32 LevelTexels(i32 lod, i32 aspectLog2, i32* wLog2, i32* hLog2) {
  // A positive aspect makes the width the larger side, a negative one the height. For lod 8 and
  // aspect 2 the level is 256x64, 16384 texels. The clamp keeps the short side at one texel once
  // the chain gets small: lod 1 with aspect 3 is 2x1.
  const i32 small = std::max(0, lod - std::abs(aspectLog2));
  *wLog2 = aspectLog2 >= 0 ? lod : small;
  *hLog2 = aspectLog2 >= 0 ? small : lod;
  return 1u << (*wLog2 + *hLog2);
}

// Rounds a level's size up to the configured alignment, where 0 means none. With 256, 130 bytes
// become 256. Dividing instead of masking lets the alignment be any number, not just a power of
// two.
u32 Padded(u32 bytes) {
  const u32 a = gBoard.config.textureAlign;
  return a ? (bytes + a - 1) / a * a : bytes;
}

// Dithering needs both the requested mode and the permission from Board_Enable; without the
// permission it falls back to plain nearest. Both setters call this, so they work in either order.
void ApplyMipMode() {
  SgpuTexture& t = gBoard.state.texture;
  t.mipMode = gBoard.mipMode == BOARD_MIPMAP_DISABLE ? SGPU_MIP_NONE
              : gBoard.mipMode == BOARD_MIPMAP_NEAREST_DITHER && gBoard.mipDitherAllowed
                  ? SGPU_MIP_NEAREST_DITHER
                  : SGPU_MIP_NEAREST;
}

// Returns drawing state and vertex layout to their defaults but carries the texture's clamp,
// filter and bias settings over. The level count is zeroed because the saved levels may point into
// decoded chains that Board_GlideInit has just cleared.
void ResetState() {
  const SgpuTexture texture = gBoard.state.texture;
  gBoard.state = SgpuState{};
  gBoard.state.texture = texture;
  gBoard.state.texture.levelCount = 0;
  gBoard.layout = VertexLayout{};
  gBoard.mipDitherAllowed = false;
  gBoard.mipMode = BOARD_MIPMAP_DISABLE;
  gBoard.fogMode = BOARD_FOG_DISABLE;
  ApplyMipMode();
}

// The flush comes first because queued commands still point at the colour and depth buffers
// emptied below. Texture memory and decoded chains survive, so a window can be reopened without
// downloading textures again. It does no harm when no window is open.
void CloseWindow() {
  Sgpu_Flush();
  if (gBoard.presenter) Sgpu_PresenterDestroy(gBoard.presenter);
  gBoard.presenter = nullptr;
  gBoard.open = false;
  gBoard.context = 0;
  for (auto& c : gBoard.colour16) c = {};
  for (auto& c : gBoard.colour32) c = {};
  gBoard.depth = {};
  gBoard.locked = false;
}

// The board draws any size; a listed refresh it refuses stands for a monitor
// that cannot show it.
bool CanOpen(i32 refresh) { return refresh != gBoard.config.refuseRefresh; }

// Removes each decoded chain whose source range overlaps the given bytes. This destroys texels
// that queued commands may sample, so the caller must flush first.
void DropDecoded(u32 start, u32 bytes) {
  auto& list = gBoard.decoded;
  for (size_t i = 0; i < list.size();) {
    // Half-open ranges: a chain at 1000 of 500 bytes is kept when a download starts at 1500, and
    // dropped when it starts at 1499.
    if (list[i].start < start + bytes && start < list[i].start + list[i].bytes) {
      gBoard.decodedTexels -= list[i].texels.size();
      // If the current texture points at this chain, it is switched off before the texels go.
      // Board_TexDownloadMipMap sees the zero level count and sources the chain again.
      if (gBoard.state.texture.levels[0].data == reinterpret_cast<const u8*>(list[i].texels.data()))
        gBoard.state.texture.levelCount = 0;
      // Fills the gap with the last entry, which is fine as the list has no order. i stays put so
      // that the entry moved in is tested too.
      list[i] = std::move(list.back());
      list.pop_back();
    } else {
      ++i;
    }
  }
}

// The chain at start decoded level by level into 8888, unpadded.
const DecodedChain& Decoded(u32 start, u32 bytes, const BoardTexInfo& info) {
  for (const DecodedChain& c : gBoard.decoded)
    if (c.start == start && c.bytes == bytes && c.format == info.format && c.largeLog2 == info.largeLog2 &&
        c.smallLog2 == info.smallLog2 && c.aspectLog2 == info.aspectLog2)
      return c;
  // The cache is emptied as a whole when over the limit. The current texture may point into it, so
  // its level count is zeroed; SourceChain then fills the levels in again.
  if (gBoard.decodedTexels > kDecodedTexelLimit) {
    Sgpu_Flush();  // queued commands sample these texels
    gBoard.state.texture.levelCount = 0;
    gBoard.decoded.clear();
    gBoard.decodedTexels = 0;
  }
  DecodedChain c{start, bytes, info.format, info.largeLog2, info.smallLog2, info.aspectLog2, {}};
  SgpuTexFormat format = SGPU_TEX_565;
  u32 bpp = 2;
  TexFormat(info.format, &format, &bpp);
  u32 at = start;
  for (i32 lod = info.largeLog2; lod >= info.smallLog2; --lod) {
    i32 w, h;
    const u32 texels = LevelTexels(lod, info.aspectLog2, &w, &h);
    // Offsets are kept as indices because each resize may move the texels. Pointers to them are
    // taken in SourceChain, after the chain is complete.
    const size_t base = c.texels.size();
    c.texels.resize(base + texels);
    Sgpu_DecodeTexels(format, gBoard.textureMemory.data() + at, texels, c.texels.data() + base);
    // The source advances by the padded size while the output stays packed. With an alignment of
    // 8, a 1x1 level in 565 uses 2 bytes but the next level would start 8 bytes on.
    at += Padded(texels * bpp);
  }
  gBoard.decodedTexels += c.texels.size();
  // Later growth of the list moves the chain records, but each vector keeps its heap storage, so
  // level pointers held by the state and by queued commands remain valid. The returned reference
  // does not have that guarantee and should be used before the list changes.
  gBoard.decoded.push_back(std::move(c));
  return gBoard.decoded.back();
}

// Points the core at the decoded chain of the sourced description.
void SourceChain() {
  // Starts with the texture off, so a refused description leaves it reading as white. Levels are
  // then listed largest first, as the core expects level 0 to be the largest.
  SgpuTexture& t = gBoard.state.texture;
  const BoardTexInfo& info = gBoard.sourcedInfo;
  const u32 start = gBoard.sourcedStart;
  t.levelCount = 0;
  const u64 bytes = Board_ChainBytes(info);
  // A size of 0 marks an invalid description. The sum is taken in 64 bits so that a start address
  // near the 32-bit limit cannot wrap round and pass the check.
  if (bytes == 0 || (u64)start + bytes > gBoard.textureMemory.size()) return;
  const DecodedChain& chain = Decoded(start, (u32)bytes, info);
  // The levels point at decoded texels, so the core is told 8888 whatever format the program
  // downloaded.
  t.format = SGPU_TEX_8888;
  size_t at = 0;
  for (i32 lod = info.largeLog2; lod >= info.smallLog2 && t.levelCount < kSgpuMaxLevels; --lod) {
    i32 w, h;
    const u32 texels = LevelTexels(lod, info.aspectLog2, &w, &h);
    t.levels[t.levelCount++] = {reinterpret_cast<const u8*>(chain.texels.data() + at), (u8)w, (u8)h};
    at += texels;
  }
  // Coordinates run 0..256 along the larger side of the largest level.
  t.scaleS = t.scaleT = (f32)(1 << info.largeLog2) / 256.0f;
  // Both scales come from the larger side. A 64x16 texture gets 64 / 256 = 0.25, so s = 256 lands
  // on texel 64 and t reaches the bottom edge at 64, not at 256.
  gBoard.sourced = true;
}

}  // namespace

// Lists every combination of four resolutions, two refresh rates and two or three colour buffers,
// 16 modes in all, each with one auxiliary buffer. The numbers are codes that index the tables
// above.
BoardConfig Board_DefaultConfig() {
  BoardConfig c;
  const i32 resolutions[] = {7, 8, 12, 13};  // 640x480, 800x600, 1024x768, 1280x1024
  const i32 refreshes[] = {0, 3};            // 60 Hz, 75 Hz
  for (i32 r : resolutions)
    for (i32 f : refreshes)
      for (i32 buffers : {2, 3}) c.modes.push_back({r, f, buffers, 1});
  return c;
}

// Call this before Board_GlideInit, which sizes texture memory from the config, and before the
// window opens: buffers are allocated for the format set at that moment, while BufferTarget picks
// the pair by the current one.
void Board_Configure(const BoardConfig& config) { gBoard.config = config; }

void Board_ResetCounters() { std::fill(std::begin(gBoardCalls), std::end(gBoardCalls), 0u); }

// Can be called again at any time to start afresh. CloseWindow flushes the queue first, so the
// texture memory and decoded chains replaced afterwards are no longer being sampled.
void Board_GlideInit() {
  ++gBoardCalls[BC_GlideInit];
  CloseWindow();
  gBoard.initialised = true;
  gBoard.textureMemory.assign(gBoard.config.textureMemory, 0);
  gBoard.decoded.clear();
  gBoard.decodedTexels = 0;
  gBoard.sourced = false;
  gBoard.frames = 0;
  ResetState();
}

// Closes the window before dropping textures, for the same reason as in Board_GlideInit. Opening a
// window is refused until the next init.
void Board_GlideShutdown() {
  ++gBoardCalls[BC_GlideShutdown];
  CloseWindow();
  gBoard.initialised = false;
  gBoard.textureMemory = {};
  gBoard.decoded.clear();
  gBoard.decodedTexels = 0;
  gBoard.sourced = false;
  gBoard.state.texture.levelCount = 0;
}

void Board_SstSelect(i32) { ++gBoardCalls[BC_SstSelect]; }

// Returns the context, or 0 when refused. The checks come before CloseWindow, so a refused call
// leaves an open window as it was, while a successful one replaces it. Two colour buffers are
// allocated even if more are requested, and both start zeroed along with depth. A null window runs
// headless.
u32 Board_SstWinOpen(void* window, i32 resolution, i32 refresh, i32, i32, i32 colourBuffers, i32) {
  ++gBoardCalls[BC_SstWinOpen];
  if (!gBoard.initialised || gBoard.config.failWinOpen || resolution < 0 ||
      resolution >= (i32)BOARD_RESOLUTION_COUNT || colourBuffers < 2 || !CanOpen(refresh))
    return 0;
  CloseWindow();
  gBoard.width = kBoardResolutionSize[resolution][0];
  gBoard.height = kBoardResolutionSize[resolution][1];
  const size_t pixels = (size_t)gBoard.width * gBoard.height;
  for (int i = 0; i < 2; ++i) {
    if (gBoard.config.bufferFormat == SGPU_BUF_565) gBoard.colour16[i].assign(pixels, 0);
    else gBoard.colour32[i].assign(pixels, 0);
  }
  gBoard.depth.assign(pixels, 0);
  gBoard.backIndex = 1;
  gBoard.frames = 0;
  gBoard.open = true;
  gBoard.context = 1;
  void* sdl = window ? PlatWindow_SdlHandle(static_cast<PlatWindow*>(window)) : nullptr;
  gBoard.presenter = Sgpu_PresenterCreate(sdl, gBoard.width, gBoard.height);
  return gBoard.context;
}

// Returns 1 if it closed the window and 0 if none was open or the context did not match.
i32 Board_SstWinClose(u32 context) {
  ++gBoardCalls[BC_SstWinClose];
  if (!gBoard.open || context != gBoard.context) return 0;
  CloseWindow();
  return 1;
}

// Returns the size of the matches in bytes, not their number. A caller can pass a null out to
// learn the size, then call again with room for that many entries; out is filled without a length
// check. A null pattern matches nothing.
i32 Board_QueryResolutions(const BoardResolution* pattern, BoardResolution* out) {
  ++gBoardCalls[BC_QueryResolutions];
  if (!pattern) return 0;
  auto matches = [](i32 want, i32 have) { return (u32)want == BOARD_QUERY_ANY || want == have; };
  i32 count = 0;
  for (const BoardResolution& m : gBoard.config.modes) {
    if (!matches(pattern->resolution, m.resolution) || !matches(pattern->refresh, m.refresh) ||
        !matches(pattern->colourBuffers, m.colourBuffers) || !matches(pattern->auxBuffers, m.auxBuffers))
      continue;
    if (out) out[count] = m;
    ++count;
  }
  return count * (i32)sizeof(BoardResolution);
}

u32 Board_Get(u32 name, u32 length, i32* params) {
  ++gBoardCalls[BC_Get];
  if (!params) return 0;
  // Returns the bytes written. If the caller's room is too small, it writes nothing and returns 0
  // instead of giving part of an answer.
  auto answer = [&](std::initializer_list<i32> values) -> u32 {
    const u32 bytes = (u32)values.size() * 4;
    if (length < bytes) return 0;
    std::copy(values.begin(), values.end(), params);
    return bytes;
  };
  switch (name) {
    case BOARD_FOG_TABLE_ENTRIES: return answer({gBoard.config.fogTableEntries});
    case BOARD_MEMORY_TMU: return answer({(i32)gBoard.config.textureMemory});
    case BOARD_NUM_TMU: return answer({gBoard.config.tmuCount});
    case BOARD_TEXTURE_ALIGN: return answer({(i32)gBoard.config.textureAlign});
    // Two values, so length must be at least 8. The upper bound is the full unsigned 32-bit range;
    // it is stored as i32, so a caller reading it as signed sees -1.
    case BOARD_WDEPTH_MIN_MAX: return answer({0, (i32)0xFFFFFFFF});
    default: return 0;
  }
}

const char* Board_GetString(u32 name) {
  ++gBoardCalls[BC_GetString];
  switch (name) {
    case BOARD_HARDWARE: return "Quorlane software board";
    case BOARD_RENDERER: return "softgpu pixel core";
    case BOARD_VENDOR: return "Quorlane";
    case BOARD_VERSION: return "1.0";
    default: return "";
  }
}

i32 Board_Reset(u32 what) {
  ++gBoardCalls[BC_Reset];
  if (what != BOARD_VERTEX_PARAMETER) return 0;
  gBoard.layout = VertexLayout{};
  return 1;
}

// Recomputes the mipmap mode at once, so permission granted after Board_TexMipMapMode still takes
// effect.
void Board_Enable(u32 mode) {
  ++gBoardCalls[BC_Enable];
  if (mode == BOARD_ALLOW_MIPMAP_DITHER) gBoard.mipDitherAllowed = true;
  ApplyMipMode();
}

void Board_VertexLayout(u32 param, i32 offset, u32 mode) {
  ++gBoardCalls[BC_VertexLayout];
  // Disabled and out-of-range parameters both become absent. xy and st0 read two floats, so the
  // highest offset, 248, reads up to byte 256 of the vertex.
  const i32 at = mode == BOARD_PARAM_ENABLE && offset >= 0 && offset <= kBoardMaxVertexOffset ? offset : -1;
  switch (param) {
    case BOARD_PARAM_XY: gBoard.layout.xy = at; break;
    case BOARD_PARAM_Z: gBoard.layout.z = at; break;
    case BOARD_PARAM_Q: gBoard.layout.q = at; break;
    case BOARD_PARAM_ST0: gBoard.layout.st0 = at; break;
    case BOARD_PARAM_PARGB: gBoard.layout.pargb = at; break;
    default: ++gBoardCalls[BC_Unsupported];
  }
}

void Board_DrawPoint(const void* a) {
  ++gBoardCalls[BC_DrawPoint];
  if (gBoard.open && a) Point(a);
}

void Board_DrawLine(const void* a, const void* b) {
  ++gBoardCalls[BC_DrawLine];
  if (gBoard.open && a && b) Line(a, b);
}

void Board_DrawTriangle(const void* a, const void* b, const void* c) {
  ++gBoardCalls[BC_DrawTriangle];
  Triangle(a, b, c);
}

void Board_DrawVertexArrayContiguous(u32 mode, u32 count, const void* vertices, u32 stride) {
  ++gBoardCalls[BC_DrawVertexArrayContiguous];
  if (!gBoard.open || !vertices) return;
  const u8* v = static_cast<const u8*>(vertices);
  auto at = [&](u32 i) { return v + (size_t)i * stride; };
  switch (mode) {
    case BOARD_POINTS:
      for (u32 i = 0; i < count; ++i) Point(at(i));
      break;
    case BOARD_LINE_STRIP:
      // Starting at 1 means 0 or 1 vertices draw nothing, with no count - 1 that could wrap.
      for (u32 i = 1; i < count; ++i) Line(at(i - 1), at(i));
      break;
    case BOARD_LINES:
      for (u32 i = 1; i < count; i += 2) Line(at(i - 1), at(i));
      break;
    case BOARD_POLYGON:
    case BOARD_TRIANGLE_FAN:
    case BOARD_TRIANGLE_STRIP:
    // A polygon is drawn as a fan from its first vertex, which covers it exactly when it is
    // convex.
    case BOARD_TRIANGLES: Triangles(mode == BOARD_POLYGON ? BOARD_TRIANGLE_FAN : mode, count, v, stride); break;
    default: ++gBoardCalls[BC_Unsupported];
  }
}

void Board_BufferClear(u32 colour, u8, u32 depth) {
  ++gBoardCalls[BC_BufferClear];
  if (!gBoard.open) return;
  // A queued clear keeps its place among the queued draws. While locked it runs at once, as draws
  // do, so that it lands in order with the program's own writes.
  if (gBoard.locked) Sgpu_Clear(Back(), colour, depth, true, true);
  else Sgpu_QueueClear(Back(), 0, 0, gBoard.width, gBoard.height, colour, depth, true, true);
}

// Finishes the queued frame, flips the index and presents the buffer that was the back one. The
// new back buffer still holds an older frame until it is cleared or drawn over.
void Board_BufferSwap(u32 interval) {
  ++gBoardCalls[BC_BufferSwap];
  if (!gBoard.open) return;
  Sgpu_Flush();
  gBoard.backIndex ^= 1;
  ++gBoard.frames;
  Sgpu_Present(gBoard.presenter, BufferTarget(gBoard.backIndex ^ 1), interval > 0);
}

void Board_AlphaBlendFunction(i32 rgbSrc, i32 rgbDst, i32 alphaSrc, i32 alphaDst) {
  ++gBoardCalls[BC_AlphaBlendFunction];
  const i32 codes[4] = {rgbSrc, rgbDst, alphaSrc, alphaDst};
  std::copy(codes, codes + 4, gBoard.blend);
  gBoard.state.srcColour = BlendFactor(rgbSrc, true);
  gBoard.state.dstColour = BlendFactor(rgbDst, false);
  gBoard.state.srcAlpha = BlendFactor(alphaSrc, true);
  gBoard.state.dstAlpha = BlendFactor(alphaDst, false);
}

void Board_ColorCombine(i32 function, i32 factor, i32 local, i32 other, i32) {
  ++gBoardCalls[BC_ColorCombine];
  gBoard.state.colourSource = CombineSource(function, factor, local, other);
}

void Board_AlphaCombine(i32 function, i32 factor, i32 local, i32 other, i32) {
  ++gBoardCalls[BC_AlphaCombine];
  gBoard.state.alphaSource = CombineSource(function, factor, local, other);
}

// The mask keeps the cast within the eight SgpuCompare values, so board codes must follow that
// order: 3 gives SGPU_CMP_LEQUAL.
void Board_AlphaTestFunction(i32 function) {
  ++gBoardCalls[BC_AlphaTestFunction];
  gBoard.state.alphaFunc = (SgpuCompare)(function & 7);
}

void Board_AlphaTestReferenceValue(u8 value) {
  ++gBoardCalls[BC_AlphaTestReferenceValue];
  gBoard.state.alphaRef = value;
}

void Board_ConstantColorValue(u32 argb) {
  ++gBoardCalls[BC_ConstantColorValue];
  gBoard.state.constant = argb;
}

void Board_DepthBufferFunction(i32 function) {
  ++gBoardCalls[BC_DepthBufferFunction];
  gBoard.state.depthFunc = (SgpuCompare)(function & 7);
}

// Every mode except disable turns on the same test; the compared value comes from the layout's z
// parameter in each case.
void Board_DepthBufferMode(i32 mode) {
  ++gBoardCalls[BC_DepthBufferMode];
  gBoard.state.depthTest = mode != BOARD_DEPTHBUFFER_DISABLE;
}

void Board_DepthMask(i32 enable) {
  ++gBoardCalls[BC_DepthMask];
  gBoard.state.depthWrite = enable != 0;
}

void Board_FogColorValue(u32 rgb) {
  ++gBoardCalls[BC_FogColorValue];
  gBoard.state.fogColour = rgb & 0xFFFFFF;
}

// The low byte picks the fog source, and table fog on q is the one modelled; other values turn fog
// off. The apply flags are tested on the whole mode, and BOARD_FOG_MULT2 wins if both are set.
void Board_FogMode(i32 mode) {
  ++gBoardCalls[BC_FogMode];
  gBoard.fogMode = mode;
  const i32 base = mode & 0xFF;
  gBoard.state.fogMode = base == BOARD_FOG_WITH_TABLE_ON_Q ? SGPU_FOG_TABLE : SGPU_FOG_OFF;
  gBoard.state.fogApply = mode & BOARD_FOG_MULT2  ? SGPU_FOGAPPLY_MULT
                          : mode & BOARD_FOG_ADD2 ? SGPU_FOGAPPLY_ADD
                                                  : SGPU_FOGAPPLY_BLEND;
}

// Copies the table, so the caller may reuse its memory. It must hold as many entries as the config
// states, up to 64; entries beyond that count keep their earlier values.
void Board_FogTable(const u8* table) {
  ++gBoardCalls[BC_FogTable];
  if (!table) return;
  const i32 n = std::clamp(gBoard.config.fogTableEntries, 0, kSgpuFogTableSize);
  std::copy(table, table + n, gBoard.state.fogTable);
}

// Texture addresses are byte offsets into textureMemory, so the range starts at 0. The unit
// argument is ignored here and in the other texture calls.
u32 Board_TexMinAddress(i32) {
  ++gBoardCalls[BC_TexMinAddress];
  return 0;
}

u32 Board_TexMaxAddress(i32) {
  ++gBoardCalls[BC_TexMaxAddress];
  return gBoard.config.textureMemory;
}

// Size of a chain in texture memory including padding, or 0 if the description is invalid, which
// callers use as their validity test. A 4x4 to 1x1 chain in 565 takes 32 + 8 + 2 = 42 bytes
// unaligned, and 32 + 8 + 8 = 48 with an alignment of 8.
u32 Board_ChainBytes(const BoardTexInfo& info) {
  SgpuTexFormat f;
  u32 bpp;
  if (!ValidChain(info) || !TexFormat(info.format, &f, &bpp)) return 0;
  u32 total = 0;
  for (i32 lod = info.largeLog2; lod >= info.smallLog2; --lod) {
    i32 w, h;
    total += Padded(LevelTexels(lod, info.aspectLog2, &w, &h) * bpp);
  }
  return total;
}

// The caller's data must be laid out with the same level padding, as the whole padded size is
// copied in one go. An invalid or oversized chain is ignored. Stale decoded copies are dropped
// after the copy, so that the sourcing at the end decodes the new texels.
void Board_TexDownloadMipMap(i32, u32 start, u32, const BoardTexInfo* info) {
  ++gBoardCalls[BC_TexDownloadMipMap];
  if (!info || !info->data) return;
  const u64 bytes = Board_ChainBytes(*info);
  if (bytes == 0 || (u64)start + bytes > gBoard.textureMemory.size()) return;
  Sgpu_Flush();  // queued commands may sample the chains this replaces
  std::memcpy(gBoard.textureMemory.data() + start, info->data, bytes);
  DropDecoded(start, (u32)bytes);
  // The sourced texture reads texture memory, so it sees the new texels.
  if (gBoard.sourced && gBoard.state.texture.levelCount == 0) SourceChain();
}

// Remembers the place and shape, not the caller's texels: those are read from texture memory, so
// the chain may be downloaded before or after this call. No flush is needed, since queued commands
// carry their own copy of the state.
void Board_TexSource(i32, u32 start, u32, const BoardTexInfo* info) {
  ++gBoardCalls[BC_TexSource];
  gBoard.state.texture.levelCount = 0;
  gBoard.sourcedStart = start;
  gBoard.sourced = false;
  if (!info) return;
  gBoard.sourcedFormat = info->format;
  gBoard.sourcedInfo = *info;
  SourceChain();
}

void Board_TexClampMode(i32, i32 s, i32 t) {
  ++gBoardCalls[BC_TexClampMode];
  gBoard.state.texture.clampS = s == BOARD_TEXTURECLAMP_CLAMP;
  gBoard.state.texture.clampT = t == BOARD_TEXTURECLAMP_CLAMP;
}

void Board_TexCombine(i32, i32 rgbFunction, i32, i32 alphaFunction, i32, i32, i32) {
  ++gBoardCalls[BC_TexCombine];
  // The unit passes its texel on; other texture combines are not modelled.
  if (rgbFunction != BOARD_COMBINE_FUNCTION_LOCAL || alphaFunction != BOARD_COMBINE_FUNCTION_LOCAL)
    ++gBoardCalls[BC_Unsupported];
}

void Board_TexFilterMode(i32, i32 minFilter, i32 magFilter) {
  ++gBoardCalls[BC_TexFilterMode];
  gBoard.state.texture.minBilinear = minFilter == BOARD_TEXTUREFILTER_BILINEAR;
  gBoard.state.texture.magBilinear = magFilter == BOARD_TEXTUREFILTER_BILINEAR;
}

void Board_TexLodBiasValue(i32, f32 bias) {
  ++gBoardCalls[BC_TexLodBiasValue];
  gBoard.state.texture.lodBias = std::clamp(bias, -8.0f, 8.0f);
}

void Board_TexMipMapMode(i32, i32 mode, i32) {
  ++gBoardCalls[BC_TexMipMapMode];
  gBoard.mipMode = mode;
  ApplyMipMode();
}

// Hands out a direct pointer to the buffer, after a flush so that it holds everything drawn so
// far. One lock is allowed at a time. The stride is in bytes: a 640-pixel row is 1280 in 565 and
// 2560 in 8888.
i32 Board_LfbLock(i32 type, i32 buffer, i32, i32, i32, BoardLfbInfo* info) {
  ++gBoardCalls[BC_LfbLock];
  if (!gBoard.open || !info || gBoard.locked || (type != BOARD_LFB_READ_ONLY && type != BOARD_LFB_WRITE_ONLY))
    return 0;
  Sgpu_Flush();
  const SgpuTarget t = BufferTarget(buffer == BOARD_BUFFER_FRONTBUFFER ? gBoard.backIndex ^ 1 : gBoard.backIndex);
  const bool is565 = t.format == SGPU_BUF_565;
  info->ptr = t.colour;
  info->strideBytes = (u32)t.colourStride * (is565 ? 2 : 4);
  info->writeMode = is565 ? BOARD_LFBWRITEMODE_565 : BOARD_LFBWRITEMODE_8888;
  info->origin = BOARD_ORIGIN_UPPER_LEFT;
  gBoard.locked = true;
  // Remembered for the unlock: writing the front buffer changes memory but not the screen, so it
  // has to be presented again. Back buffer writes wait for the next swap.
  gBoard.frontWrite = type == BOARD_LFB_WRITE_ONLY && buffer == BOARD_BUFFER_FRONTBUFFER;
  return 1;
}

// Ends the lock whatever type and buffer are passed. Later draws go back to being queued.
i32 Board_LfbUnlock(i32, i32) {
  ++gBoardCalls[BC_LfbUnlock];
  if (!gBoard.locked) return 0;
  gBoard.locked = false;
  if (gBoard.frontWrite) Sgpu_Present(gBoard.presenter, BufferTarget(gBoard.backIndex ^ 1), false);
  gBoard.frontWrite = false;
  return 1;
}

i32 Board_LfbReadRegion(i32 buffer, u32 x, u32 y, u32 width, u32 height, u32 strideBytes, void* dst) {
  ++gBoardCalls[BC_LfbReadRegion];
  // The sums are 64-bit so that a large x cannot wrap past the check. Width is bounded before
  // width * 2 is computed, so that product cannot overflow either.
  if (!gBoard.open || !dst || (u64)x + width > (u64)gBoard.width || (u64)y + height > (u64)gBoard.height ||
      strideBytes < width * 2)
    return 0;
  Sgpu_Flush();
  const SgpuTarget t = BufferTarget(buffer == BOARD_BUFFER_FRONTBUFFER ? gBoard.backIndex ^ 1 : gBoard.backIndex);
  u8* out = static_cast<u8*>(dst);
  for (u32 row = 0; row < height; ++row) {
    // The output is 565 whatever the frame buffer's format, with rows strideBytes apart; bytes
    // between the rows are left alone.
    u16* line = reinterpret_cast<u16*>(out + (size_t)row * strideBytes);
    for (u32 col = 0; col < width; ++col) {
      const u32 c = Sgpu_ReadPixel(t, (i32)(x + col), (i32)(y + row));
      // Keeps the top 5, 6 and 5 bits of red, green and blue. For 0xFF8040 the parts are 0xF800,
      // 0x0400 and 0x0008, giving 0xFC08.
      line[col] = (u16)((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F));
    }
  }
  return 1;
}

void Board_Unsupported() { ++gBoardCalls[BC_Unsupported]; }

BoardView Board_View() {
  Sgpu_Flush();  // the view's buffers hold finished frames
  // A snapshot of values, but its pointers refer to live memory: state keeps changing with later
  // calls, and the buffers and texture memory can go away when the window closes or the board is
  // initialised again.
  BoardView v{};
  v.open = gBoard.open;
  v.width = gBoard.width;
  v.height = gBoard.height;
  v.frames = gBoard.frames;
  v.front = BufferTarget(gBoard.backIndex ^ 1);
  v.back = BufferTarget(gBoard.backIndex);
  v.state = &gBoard.state;
  v.textureMemory = gBoard.textureMemory.data();
  v.textureMemorySize = (u32)gBoard.textureMemory.size();
  std::copy(gBoard.blend, gBoard.blend + 4, v.blend);
  v.fogMode = gBoard.fogMode;
  v.sourcedStart = gBoard.sourcedStart;
  v.sourcedFormat = gBoard.sourcedFormat;
  return v;
}

// ---- The name table ------------------------------------------------------------

namespace {

struct ProcEntry {
  const char* name;
  BoardProc proc;
};

// Gives functions of different signatures one common pointer type for the table. Callers must cast
// back to the function's real type before calling it.
template <typename Fn>
BoardProc Proc(Fn* fn) {
  return reinterpret_cast<BoardProc>(fn);
}

// Names the board knows but does not model map to Board_Unsupported, so a program that looks them
// up still gets a non-null pointer and its calls are counted.
const ProcEntry kProcs[] = {
    {"Board_DrawPoint", Proc(Board_DrawPoint)},
    {"Board_DrawLine", Proc(Board_DrawLine)},
    {"Board_DrawTriangle", Proc(Board_DrawTriangle)},
    {"Board_VertexLayout", Proc(Board_VertexLayout)},
    {"Board_DrawVertexArray", Board_Unsupported},
    {"Board_DrawVertexArrayContiguous", Proc(Board_DrawVertexArrayContiguous)},
    {"Board_AADrawTriangle", Board_Unsupported},
    {"Board_BufferClear", Proc(Board_BufferClear)},
    {"Board_BufferSwap", Proc(Board_BufferSwap)},
    {"Board_RenderBuffer", Board_Unsupported},
    {"Board_ErrorSetCallback", Board_Unsupported},
    {"Board_Finish", Board_Unsupported},
    {"Board_Flush", Board_Unsupported},
    {"Board_SstWinOpen", Proc(Board_SstWinOpen)},
    {"Board_SstWinClose", Proc(Board_SstWinClose)},
    {"Board_SelectContext", Board_Unsupported},
    {"Board_SstOrigin", Board_Unsupported},
    {"Board_SstSelect", Proc(Board_SstSelect)},
    {"Board_AlphaBlendFunction", Proc(Board_AlphaBlendFunction)},
    {"Board_AlphaCombine", Proc(Board_AlphaCombine)},
    {"Board_AlphaControlsITRGBLighting", Board_Unsupported},
    {"Board_AlphaTestFunction", Proc(Board_AlphaTestFunction)},
    {"Board_AlphaTestReferenceValue", Proc(Board_AlphaTestReferenceValue)},
    {"Board_ChromakeyMode", Board_Unsupported},
    {"Board_ChromakeyValue", Board_Unsupported},
    {"Board_ClipWindow", Board_Unsupported},
    {"Board_ColorCombine", Proc(Board_ColorCombine)},
    {"Board_ColorMask", Board_Unsupported},
    {"Board_CullMode", Board_Unsupported},
    {"Board_ConstantColorValue", Proc(Board_ConstantColorValue)},
    {"Board_DepthBiasLevel", Board_Unsupported},
    {"Board_DepthBufferFunction", Proc(Board_DepthBufferFunction)},
    {"Board_DepthBufferMode", Proc(Board_DepthBufferMode)},
    {"Board_DepthMask", Proc(Board_DepthMask)},
    {"Board_DisableAllEffects", Board_Unsupported},
    {"Board_DitherMode", Board_Unsupported},
    {"Board_FogColorValue", Proc(Board_FogColorValue)},
    {"Board_FogMode", Proc(Board_FogMode)},
    {"Board_FogTable", Proc(Board_FogTable)},
    {"Board_LoadGammaTable", Board_Unsupported},
    {"Board_Splash", Board_Unsupported},
    {"Board_Get", Proc(Board_Get)},
    {"Board_GetString", Proc(Board_GetString)},
    {"Board_QueryResolutions", Proc(Board_QueryResolutions)},
    {"Board_Reset", Proc(Board_Reset)},
    {"Board_GetProcAddress", Board_Unsupported},
    {"Board_Enable", Proc(Board_Enable)},
    {"Board_Disable", Board_Unsupported},
    {"Board_CoordinateSpace", Board_Unsupported},
    {"Board_DepthRange", Board_Unsupported},
    {"Board_Viewport", Board_Unsupported},
    {"Board_TexCalcMemRequired", Board_Unsupported},
    {"Board_TexTextureMemRequired", Board_Unsupported},
    {"Board_TexMinAddress", Proc(Board_TexMinAddress)},
    {"Board_TexMaxAddress", Proc(Board_TexMaxAddress)},
    {"Board_TexNCCTable", Board_Unsupported},
    {"Board_TexSource", Proc(Board_TexSource)},
    {"Board_TexClampMode", Proc(Board_TexClampMode)},
    {"Board_TexCombine", Proc(Board_TexCombine)},
    {"Board_TexDetailControl", Board_Unsupported},
    {"Board_TexFilterMode", Proc(Board_TexFilterMode)},
    {"Board_TexLodBiasValue", Proc(Board_TexLodBiasValue)},
    {"Board_TexDownloadMipMap", Proc(Board_TexDownloadMipMap)},
    {"Board_TexDownloadMipMapLevel", Board_Unsupported},
    {"Board_TexDownloadMipMapLevelPartial", Board_Unsupported},
    {"Board_TexDownloadTable", Board_Unsupported},
    {"Board_TexDownloadTablePartial", Board_Unsupported},
    {"Board_TexMipMapMode", Proc(Board_TexMipMapMode)},
    {"Board_TexMultibase", Board_Unsupported},
    {"Board_TexMultibaseAddress", Board_Unsupported},
    {"Board_LfbLock", Proc(Board_LfbLock)},
    {"Board_LfbUnlock", Proc(Board_LfbUnlock)},
    {"Board_LfbConstantAlpha", Board_Unsupported},
    {"Board_LfbConstantDepth", Board_Unsupported},
    {"Board_LfbWriteColorSwizzle", Board_Unsupported},
    {"Board_LfbWriteColorFormat", Board_Unsupported},
    {"Board_LfbWriteRegion", Board_Unsupported},
    {"Board_LfbReadRegion", Proc(Board_LfbReadRegion)},
    {"Board_GlideInit", Proc(Board_GlideInit)},
    {"Board_GlideShutdown", Proc(Board_GlideShutdown)},
    {"Board_GlideGetState", Board_Unsupported},
    {"Board_GlideSetState", Board_Unsupported},
    {"Board_GlideGetVertexLayout", Board_Unsupported},
    {"Board_GlideSetVertexLayout", Board_Unsupported},
};
// Catches an entry lost or added by accident; change the number together with the table.
static_assert(sizeof(kProcs) / sizeof(kProcs[0]) == 84);

}  // namespace

// Exact, case-sensitive search that returns null for an unknown name. It uses no board state, so
// it works before Board_GlideInit.
BoardProc Board_GetProc(const char* name) {
  if (!name) return nullptr;
  for (const ProcEntry& e : kProcs)
    if (std::strcmp(e.name, name) == 0) return e.proc;
  return nullptr;
}

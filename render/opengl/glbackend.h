// The OpenGL back end (G_Renderer 1): fans over the system OpenGL 1.1
// library, bound at run time (render/opengl/glbind.h).
//
// Consecutive fans are gathered and drawn as one call over client arrays at
// the back end's next OpenGL call of any kind (a state change, a read-back, a
// swap), so the order of drawing and state changes is the one the calls came
// in; the driver sees the same vertices as immediate mode would give it.
//
// Vertices arrive projected to screen pixels; each is sent with w = 1/q so
// OpenGL interpolates colour and texture coordinates with perspective. Depth
// is the vertex depth over 65536, greater is nearer, cleared to 0. When the
// driver has fog coordinates, each vertex also carries its view distance as
// the fog coordinate, so the fog law runs over distance as intended.
#pragma once
#include "core/types.h"

struct PlatWindow;
struct PlatGLContext;
struct ScreenVertex;
struct VideoSettingsBlock;

// The first twelve words of the display settings, copied by GL_Init.
struct GLSettings {
  i32 screenX, screenY, bitDepth, refresh, fullScreen, renderer, device, antialias, tripple,
      trilinear, vsync, modeNum;
};
static_assert(sizeof(GLSettings) == 48);

extern GLSettings gGLSettings;
extern PlatWindow* gGLWindow;
extern PlatWindow* gGLDC;  // what the video player swaps through (the window here)
extern PlatGLContext* gGLContext;
extern i32 gGLWidth, gGLHeight;  // drawable size, measured at set-up and mode switches
extern i32 gGLColorMode;         // last R_ColorCombine code, -1 before the first
extern i32 gGLAlphaMode;         // last R_AlphaCombine code
extern u32 gGLConstantColor;     // last R_ConstantColor
extern i32 gGLHaveGlu;           // GLU loaded: textures use gluBuild2DMipmaps
extern i32 gGLFogCoords;         // fog runs on per-vertex distances
// Fans are gathered into client arrays (set at start-up from what the driver
// has; 0 draws every fan at once in immediate mode, as tests compare).
extern i32 gGLFanArrays;
extern u8* gGLTexBufferA;        // two 256 x 256 x 4 conversion buffers
extern u8* gGLTexBufferB;
constexpr i32 kGLTexBufferBytes = 256 * 256 * 4;

// 1 when started with every slot filled; 0 with nothing kept and the slots
// untouched, so start-up reports "Can't init render".
i32 GL_Init(PlatWindow* window, const VideoSettingsBlock* settings);
i32 GL_SetupDisplay(PlatWindow* window);  // 0, or -1 with what it made released
// On deactivation the main loop restores the desktop mode
// (PlatGL_RestoreDesktopMode(gGLWindow)) and minimises gGLWindow; on
// reactivation it calls this, which enters the display mode again and
// re-applies the device state. Context and textures survive.
void GL_SetWindowMode();
i32 GL_Shutdown();

// Draws the fans gathered so far and sets the current attributes they leave.
// Every back-end routine that calls OpenGL calls this first; code that calls
// OpenGL directly must too.
void GL_FlushPolys();
// Draws the fans gathered so far and keeps the current attributes they leave
// for the next GL_FlushPolys: for state changes, which do not read them.
void GL_DrawGatheredFans();

// Flushes what was drawn and swaps. When the driver has fences the swap
// first waits until the frame before this one is drawn, as a window system's
// swap does: a driver that draws behind the program (llvmpipe on SDL's
// offscreen surface, whose swap waits for nothing) would otherwise take a new
// scene for every frame the program runs ahead of it, and once at its limit
// of scenes it draws each later one strictly after the one before it.
void GL_Present();

// Slot routines.
void GL_BeginFrame();
void GL_SwapBuffers();
i32 GL_ReadScreen(i32 x, i32 y, i32 width, i32 height, i32 strideBytes, u16* dst);
void GL_DrawPoly();
void GL_DrawLine(const ScreenVertex* a, const ScreenVertex* b);
void GL_DrawPoint(const ScreenVertex* v);
void GL_ColorCombine(i32 code);
void GL_AlphaCombine(i32 code);
void GL_ConstantColor(u32 argb);
void GL_BlendMode(i32 preset);
void GL_BlendFunc(i32 src, i32 dst);
void GL_AlphaRef(i32 ref);
void GL_DepthFunc(i32 func);
void GL_DepthMask(i32 write);
void GL_FogEnable(i32 on);
void GL_FogInit(i32 law, const f32* params);
void GL_FogColor(u32 rgb);

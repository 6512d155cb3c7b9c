// What the pages shown in place of the main menu's tree share (the
// save/load, options and controls pages): their buttons as hot rectangles in
// 640 x 480 units that the pointer hovers and the left button presses, held
// buttons that act again at a page's own interval, the menu bank's click and
// hover sounds, and art of a group drawn where
// the interface slots draw theirs.
#pragma once
#include "core/maths.h"
#include "core/types.h"

struct Model;

struct MenuHotRect {
  i32 id;
  i32 x, y, w, h;
  i32 repeat;     // 1: acts again at the page's interval while held
  u32 nextRepeatMs;
  u32 flags;      // kHotHovered; kHotPressed while held over it
  i32 hoverSound; // 1: the hover sound plays when the pointer arrives
};
static_assert(sizeof(MenuHotRect) == 36);
constexpr u32 kHotHovered = 1, kHotPressed = 0xFF000000u;

// The hover pass of a page's frame: pointer shape 0; every rectangle under
// the pointer (edges included) is hovered, playing the hover sound when the
// pointer arrives on one that has it, and makes the pointer shape 2 (3 while
// the left button is held); the others lose every flag.
void MenuHotRects_Hover(MenuHotRect* rects, i32 count);
// The first rectangle with any flag (the one the held button presses), or null.
MenuHotRect* MenuHotRects_Held(MenuHotRect* rects, i32 count);
// The left button is up: every rectangle keeps only its hover bit.
void MenuHotRects_Release(MenuHotRect* rects, i32 count);
// Whether a held rectangle acts this frame: on the frame the left button went
// down, or for a repeating one whenever its next repeat time has come; each
// act moves that time intervalMs on.
bool MenuHotRect_Acts(MenuHotRect* rect, u32 intervalMs);

// Samples of the menu sound bank.
enum : i32 { kMenuSoundClick = 0, kMenuSoundHover = 1 };
void MenuSound_Play(i32 sample);

// The model of a group's entry, or null; *frame is the entry's first frame.
const Model* MenuArt_Model(i32 group, const char* entry, i32* frame);
// Draws the model at a camera-space offset as the interface slots place
// theirs, texture times the constant colour (opaque white).
void MenuArt_Draw(const Model* model, i32 frame, const Vec3& cameraSpace);

/*
 * Handles the pointer, sounds and art for pages built from hot rectangles. MenuHotRects_Hover
 * marks what lies under the pointer, MenuHotRects_Held picks the first marked rectangle, and
 * MenuHotRect_Acts decides whether it fires. The flags in each rectangle carry that state between
 * frames, so the hover pass has to come first.
 */
#include "frontend/menupage.h"

#include "actors/group.h"
#include "audio/sound.h"
#include "core/input.h"
#include "core/timer.h"
#include "frontend/interface.h"
#include "frontend/menu.h"
#include "render/render.h"

void MenuHotRects_Hover(MenuHotRect* rects, i32 count) {
  Cursor_SetShape(0);
  for (i32 i = 0; i < count; ++i) {
    MenuHotRect& r = rects[i];
    if (!Mouse_InRect(f32(r.x) / 640.0f, f32(r.y) / 480.0f, f32(r.x + r.w) / 640.0f, f32(r.y + r.h) / 480.0f)) {
      r.flags = 0;
      continue;
    }
    // The old hover bit is tested before it is set, so the sound plays on arrival only.
    if (!(r.flags & kHotHovered) && r.hoverSound) MenuSound_Play(kMenuSoundHover);
    r.flags |= kHotHovered;
    Cursor_SetShape(gMouseButtons.held[0] ? 3 : 2);
  }
}

MenuHotRect* MenuHotRects_Held(MenuHotRect* rects, i32 count) {
  for (i32 i = 0; i < count; ++i)
    if (rects[i].flags) return &rects[i];
  return nullptr;
}

void MenuHotRects_Release(MenuHotRect* rects, i32 count) {
  for (i32 i = 0; i < count; ++i) rects[i].flags &= kHotHovered;
}

bool MenuHotRect_Acts(MenuHotRect* rect, u32 intervalMs) {
  const u32 now = gRealTimeMs;
  // The signed difference keeps the comparison right when the millisecond clock wraps past zero.
  if (!Menu_Clicked() && !(rect->repeat && i32(now - rect->nextRepeatMs) >= 0)) return false;
  rect->nextRepeatMs = now + intervalMs;
  return true;
}

void MenuSound_Play(i32 sample) {
  if (gSoundBankMenu.loaded && sample >= 0 && sample < gSoundBankMenu.count) SND_Play(gSoundBankMenu.first + sample, 0);
}

const Model* MenuArt_Model(i32 group, const char* entry, i32* frame) {
  const AnimEntry* e = Group_Entry(Group_At(group), Group_FindAnim(group, entry));
  if (frame && e) *frame = e->firstFrame;
  return e ? Space_Ptr<Model>(e->model) : nullptr;
}

void MenuArt_Draw(const Model* model, i32 frame, const Vec3& cameraSpace) {
  if (!model) return;
  Vec3 position;
  Rot3 rotation;
  Interface_Place(cameraSpace, &position, &rotation);
  R_ColorCombine(kCombineTextureConstant);
  R_AlphaCombine(kCombineTextureConstant);
  R_ConstantColor(kOpaqueWhite);
  Model_Draw(model, frame, &position, &rotation);
}

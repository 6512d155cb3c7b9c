// Host functions of the render settings: fog colour and law, clear colour,
// the far plane and the sky box. The colours reach the back end only when
// they change; the fog switch keeps the law last sent. The entry function
// runs before a back end has started (its slots are still empty): then only
// the settings are kept, and the program's start resets them.
#include "render/camera.h"
#include "render/render.h"
#include "script/vm_api.h"

#include <cstring>

// Render_FogColor(rgb)
void Host_RenderFogColor(Vm& vm, u32 args) {
  const u32 rgb = VM_Arg(vm, args, 1);
  if (rgb == gFogColor) return;
  if (R_FogColor) R_FogColor(rgb);
  gFogColor = rgb;
}

// Render_ClearColor(argb)
void Host_RenderClearColor(Vm& vm, u32 args) {
  const u32 argb = VM_Arg(vm, args, 1);
  if (argb == gClearColor) return;
  if (R_ClearColorChanged) R_ClearColorChanged(argb);
  gClearColor = argb;
}

// Render_FogInit(law, parameters): the linear law takes {start, end}, the
// exponential ones {density}; the floats are copied out of script data.
void Host_RenderFogInit(Vm& vm, u32 args) {
  const i32 law = i32(VM_Arg(vm, args, 1));
  const u32 addr = VM_Arg(vm, args, 2);
  f32 params[2] = {0.0f, 0.0f};
  if (addr) std::memcpy(params, VM_ArgSpan(vm, addr, law == kFogLinear ? 8 : 4, false), law == kFogLinear ? 8 : 4);
  if (R_FogInit) R_FogInit(law, addr ? params : nullptr);
  gFogWanted = 1;
}

// Render_FogMode(on)
void Host_RenderFogMode(Vm& vm, u32 args) { gFogWanted = VM_Arg(vm, args, 1) != 0 ? 1 : 0; }

// Render_SetFarClip(distance)
void Host_RenderSetFarClip(Vm& vm, u32 args) {
  gFarClipOn = 1;
  gFarClip = VM_ArgF(vm, args, 1);
}

// Render_SkyBoxForceDraw(value): the sky box is drawn while it is 0 or more.
void Host_RenderSkyBoxForceDraw(Vm& vm, u32 args) { gSkyBoxDraw = i32(VM_Arg(vm, args, 1)); }

// The two passes over the actor list every frame: the update (ticks, timers,
// key paths, removal) and the drawing (animation advance and models).
#include "actors/actor.h"
#include "actors/skelanim.h"
#include "audio/sound.h"
#include "core/frametime.h"
#include "render/view.h"
#include "world/level.h"
#include "world/sector.h"

#include <algorithm>
#include <cmath>

namespace {

u32 TimePastArg() { return Space_AddrOf(&G_TimePast); }

// Sector levels test the visible sectors. Mesh levels have none: there the
// box (as the sector test places it) must meet the camera frustum and a
// visible cell.
bool ActorVisible(const ActorRecord* r) {
  if (gSectorLevel) return Vis_BoxVisible(&r->box.min.x, &r->position, &r->rotation) != 0;
  const f32* b = &r->box.min.x;
  f32 h = 0.0f;
  for (i32 k = 0; k < 6; ++k) h = std::max(h, std::fabs(b[k]));
  const Vec3& p = r->position;
  const Box world{{p.x - h, p.y - h, p.z - h}, {p.x + h, p.y + h, p.z + h}};
  Frustum* camera = RecordArray_Get<Frustum>(&gFrustums, 0);
  return camera && Frustum_TestBox(camera, &world.min.x, 0) >= 0 && View_BoxInVisibleCells(world);
}

}  // namespace

void Actors_Update() {
  // The count is read again after each actor: actors spawned during the
  // pass are updated in it too.
  for (i32 i = 0; i < gActorList.count; ++i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (!r) continue;
    if (r->scriptFunction) Actor_Message(r, ActorMsg_Tick, TimePastArg(), 0);
    if (r->state == ActorState_Disabled) continue;
    if (r->state == ActorState_Remove) {
      // The entry that moves into slot i is updated in this pass.
      Actor_Destroy(i);
      --i;
      continue;
    }
    if (r->flags & ActorFlag_TimerArmed) {
      r->timer -= G_TimePast;
      if (r->timer < 0.0f) {
        r->flags &= ~ActorFlag_TimerArmed;
        Actor_Message(r, ActorMsg_Timer, 0, 0);
      }
      if (r->state == ActorState_Disabled) continue;
    }
    if (r->state == ActorState_Dying) continue;
    if (r->state == ActorState_OnKeys)
      Actor_UpdateKeys(r);
    else if (!r->scriptFunction)
      Actor_Message(r, ActorMsg_Tick, TimePastArg(), 0);
  }
}

void Actors_Draw() {
  for (i32 i = gActorList.count - 1; i >= 0; --i) {
    ActorRecord* r = Actor_RecordAt(i);
    if (!r || r->state == ActorState_Disabled) continue;
    if (r->flags & ActorFlag_Hidden) {
      r->flags &= ~ActorFlag_Drawn;
      continue;
    }
    if (AnimState* state = Actor_AnimState(r)) {
      gAnimEventActor = r;
      AniCh_Update(state);
      Actor_RenderSkinned(r);
      continue;
    }
    Actor_AdvanceFrame(r);
    if (ActorVisible(r)) {
      r->flags |= ActorFlag_Drawn;
      Actor_DrawModel(r);
    } else {
      r->flags &= ~ActorFlag_Drawn;
    }
  }
  SND_Frame();
}

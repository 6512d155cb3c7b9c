// The heroine's animation table and her play requests by table number.
#include "actors/heroanim.h"

#include "actors/anichannel.h"
#include "actors/group.h"
#include "actors/mainactor.h"

// Binds the heroine's clips from names to group entries once, then turns each play request into a
// channel on her and on the companion. MainActor_BindAnims must run first, because
// MainActor_PlayAnim reads the shared table it fills. A request picks the set by stuffActive,
// fills the global gAniPlayParams and hands it to AniCh_Play. Requests above row 18 also write
// busyTime, which the message handlers use to refuse new actions.
MainActorAnimTable gMainActorAnims;

namespace {

struct TableName {
  i32 n;
  const char* set0;  // null: not filled
  const char* set1;
};

// In table order; the last lookup is "1_Attack_4".
constexpr TableName kTableNames[] = {
    {0, "0_STAND", "1_Stand"},         {1, "0_Walk_F", "1_Walk_F"},     {2, "0_Walk_B", "1_Walk_B"},
    {3, "0_Walk_L", "1_Walk_L"},       {4, "0_Walk_R", "1_Walk_R"},     {5, "0_Run_F", "1_Run_F"},
    {6, "0_Run_B", "1_Run_B"},         {7, "0_Run_L", "1_Run_L"},       {8, "0_Run_R", "1_Run_R"},
    {9, "0_JUMP_0", "1_JUMP_0"},       {10, "0_JUMP_1", "1_JUMP_1"},    {11, "0_JUMP_2", "1_JUMP_2"},
    {12, "0_JUMP_3", "1_JUMP_3"},      {13, "0_TurnL_0", "1_TurnL_0"},  {14, "0_TurnR_0", "1_TurnR_0"},
    {15, "0_TurnL_1", "1_TurnL_1"},    {16, "0_TurnR_1", "1_TurnR_1"},  {19, "1_STUFF", "0_Stuff"},
    {30, "0_GotHit_0", "1_GotHit_0"},  {31, "0_GotHit_0", "1_GotHit_1"}, {32, "0_GotHit_0", "1_GotHit_2"},
    {35, "0_Death_0", "1_Death_0"},    {37, "0_Drown_0", "1_Drown_0"},  {38, "0_FALL_0", "1_FALL_0"},
    {39, "0_FALLHIT_0", "1_FALLHIT_0"}, {40, "0_FDEATH_0", "1_FDEATH_0"}, {20, nullptr, "1_Spell_0"},
    {21, nullptr, "1_Magic_0"},        {22, nullptr, "1_Attack_0"},     {23, nullptr, "1_Attack_1"},
    {24, nullptr, "1_Attack_2"},       {25, nullptr, "1_Attack_3"},     {26, nullptr, "1_Attack_4"},
};

constexpr f32 kWalkRate = 42.0f, kRunRate = 36.0f;

// Null for a group that is not skinned or an entry out of range, so the -1 of a missing name
// passes through harmlessly.
SkinAnimEntry* SkinEntry(i32 group, i32 entry) {
  const GroupRecord* g = Group_At(group);
  if (!g || g->kind != GroupKind_Skinned || entry < 0 || u32(entry) >= g->entryCount) return nullptr;
  SkinAnimEntry* entries = Space_Array<SkinAnimEntry>(g->entries, g->entryCount);
  return entries ? entries + entry : nullptr;
}

void SetRate(i32 group, i32 entry, f32 fps) {
  if (SkinAnimEntry* e = SkinEntry(group, entry)) {
    // The duration must follow the rate: 84 frames at 42 per second last 2 seconds.
    e->fps = fps;
    e->duration = f32(e->lastFrame) / fps;
  }
}

}  // namespace

i32 MainActor_BindAnims(const char* groupName) {
  // Cleared before the load, so a failed load leaves no entries of an earlier group.
  for (i32& w : gMainActorAnims.entry) w = 0;
  const i32 group = Group_FindOrLoad(groupName);
  if (group < 0) return group;
  i32 last = -1;
  for (const TableName& t : kTableNames) {
    if (t.set0) gMainActorAnims.entry[t.n] = Group_FindAnim(group, t.set0);
    if (t.set1) last = gMainActorAnims.entry[kHeroAnimRows + t.n] = Group_FindAnim(group, t.set1);
  }
  for (i32 n = 1; n <= 4; ++n) SetRate(group, gMainActorAnims.entry[n], kWalkRate);
  for (i32 n = 5; n <= 8; ++n) SetRate(group, gMainActorAnims.entry[n], kRunRate);
  return last;
}

void MainActor_PlayAnim(i32 n, i32 flags) {
  if (n >= kHeroAnimRows) return;
  MainActorControl* control = MainActor_GetControl();
  if (!control) return;
  const i32 set = control->stuffActive ? 1 : 0;
  const i32 row = n >= 0 ? n : 19;
  // Negated in 64 bits because the lowest i32 has no positive counterpart; -7 gives entry 7.
  const i32 entry = n >= 0 ? gMainActorAnims.entry[set * kHeroAnimRows + n] : i32(-i64(n) & 0x7FFFFFFF);
  AniPlayParams& p = gAniPlayParams;
  p.entry = entry;
  // Direct entries count as row 19, so they land on layer 0 with the actions.
  p.layer = row < 18 ? 1 : 0;
  p.flags = u32(flags);
  if (control->idleAnimPlaying) p.flags |= AniFlag_FreezeOthers | AniFlag_OthersTimed;
  p.blend = 0.2f;
  p.arg = -1;
  ActorRecord* hero = gMainActor;
  if (AnimState* state = hero ? Actor_AnimState(hero) : nullptr) {
    AniCh_Play(state, &p);
    if (row > 18)
      for (i32 i = 0; i < AniCh_ChannelCount(state); ++i)
        if (const AniChannel* c = AniCh_Channel(state, i); c && c->entry == entry) {
          // She stays busy for the clip's length; callers wanting another time write busyTime
          // after this call.
          if (const SkinAnimEntry* e = SkinEntry(state->group, entry)) control->busyTime = e->duration;
          break;
        }
  }
  if (ActorRecord* companion = gMainAdditional)
    if (AnimState* state = Actor_AnimState(companion)) {
      // The companion has no staff-away set, and a direct entry gives it row 19.
      p.entry = gMainActorAnims.entry[kHeroAnimRows + row];
      AniCh_Play(state, &p);
    }
  control->idleAnimPlaying = 0;
}

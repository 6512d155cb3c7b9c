/*
 * Prepares the heroine for a level part: clears her transient control state, spawns her group (and
 * a companion on one part), sets tuning values and animation bindings, then loads the effects and
 * groups named by the spell table and fixed lists. The control block and the difficulty word live
 * in the script space, behind accessors that allocate on first use. The reset has to run first,
 * since the set-up writes over what it cleared, and the actors must be spawned before their
 * records are fetched.
 */
#include "actors/mainactor.h"

#include "core/file.h"

f32 gMainActorContactDist = 20.0f;
u32 gNoProjectileLights = 0;
u32 gHeroineInvulnerable = 0;
i32 gFootstepDevCount = 0;
const char* gMainActorWaterFx[3] = {nullptr, nullptr, nullptr};
const char* gMainActorSoundList = nullptr;
f32 gGravity = 10.0f;
f32 gLifeRegenRate = 0.3f;
f32 gPrismetRegrowRate = 0.03f;
i32 gCastingSpell = 0;

i32* MainActor_Difficulty() {
  static u32 word = 0;
  if (!word) word = Space_Alloc(sizeof(i32), kSpaceMainActorControl);
  return Space_Ptr<i32>(word);
}

MainActorControl* MainActor_GetControl() {
  static u32 block = 0;
  if (!block) block = Space_Alloc(sizeof(MainActorControl), kSpaceMainActorControl);
  return Space_Ptr<MainActorControl>(block);
}

#include "actors/camera.h"
#include "actors/effect.h"
#include "actors/heroanim.h"
#include "actors/player.h"
#include "actors/spellcast.h"
#include "core/input.h"
#include "core/str.h"
#include "core/window.h"
#include "render/mesh.h"
#include "world/level.h"
#include "world/movement.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr i32 kCompanionLevel = 9, kCompanionPart = 2;

// The heroine (and companion) at the origin; her spawn message places her
// later. A group that cannot be had spawns no actor.
void SpawnCharacter(const char* name, const char* group, HandlerIndex handler) {
  // At most 16 characters go into 17 zeroed bytes, so the name stays terminated even when it is
  // cut.
  char groupName[17] = {};
  std::strncpy(groupName, group, 16);
  Actor_SpawnByGroupName(Vec3{}, Rot3{}, name, groupName, handler, 0);
}

// Loads the effect file of the name (upper-cased on a copy: the name may be
// a constant).
void LoadEffect(const char* name) {
  if (!name || !name[0]) return;
  char copy[17] = {};
  std::strncpy(copy, name, 16);
  // The u8 cast matters: toupper is undefined for negative values, which a plain char above 127
  // can be.
  for (char& ch : copy) ch = char(std::toupper(u8(ch)));
  Effect_LoadByName(copy);
}

// The skinned position of one vertex of the first skinned mesh of that name
// (16 characters, any case), or none when there is no such mesh or vertex.
Addr32<Vec3> StaffPoint(const char* meshName, i32 vertex) {
  for (i32 i = 0; i < gMeshList.count; ++i) {
    const Mesh* m = Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, i));
    if (!m || m->vertexKind != kMeshVertexSkinned || strncasecmp(m->name, meshName, 16) != 0) continue;
    // The first mesh that matches decides: a vertex past its count, or a position array that does
    // not fit the space, ends the search with an empty address.
    if (vertex >= m->vertexCount || !Space_SpanN(m->instance.positions.a, u64(m->vertexCount), sizeof(Vec3)))
      return Addr32<Vec3>();
    // Positions are packed, so vertex 12 lies 144 bytes into the array.
    return Addr32<Vec3>(m->instance.positions.a + u32(vertex) * u32(sizeof(Vec3)));
  }
  return Addr32<Vec3>();
}

// The companion part: set 0 of the table from her group, set 1 from his.
void BindPairAnims(const ActorRecord* heroine, const ActorRecord* companion) {
  static constexpr struct {
    i32 n;
    const char* name;
  } kNames[] = {{0, "STAND"}, {5, "RUN"}, {9, "JUMP_0"}, {10, "JUMP_2"},
                {11, "JUMP_2"}, {12, "JUMP_3"}, {35, "DEATH_0"}, {38, "FALL_0"}};
  // Clears both sets, so no index from an earlier binding survives in rows the table does not
  // name.
  std::memset(&gMainActorAnims, 0, sizeof gMainActorAnims);
  char name[24];
  for (const auto& k : kNames) {
    if (heroine) {
      std::snprintf(name, sizeof name, "MN_%s", k.name);
      gMainActorAnims.entry[k.n] = Group_FindAnim(heroine->group, name);
    }
    if (companion) {
      std::snprintf(name, sizeof name, "TH_%s", k.name);
      gMainActorAnims.entry[kHeroAnimRows + k.n] = Group_FindAnim(companion->group, name);
    }
  }
}

void SetOrbit(f32 back, f32 height, f32 floor) {
  gCameraGoal.orbitOffsets[0] = back;
  gCameraGoal.orbitOffsets[1] = height;
  gCameraGoal.orbitOffsets[2] = floor;
}

}  // namespace

void MainActor_ForgetGround() {
  gStandOnObject = 0;
  gStandOnActor = nullptr;
  gCarrierObject = 0;
  gCarrierActor = nullptr;
  gCarrierPos = Vec3{};
  gCarrierRot = Rot3{};
  gIdleTimerMs = 0;
  gIdleAnimCount = 0;
}

void MainActor_ResetControl() {
  MainActorControl* c = MainActor_GetControl();
  if (!c) return;
  // The clear stops at startPos, so life and the start pose survive. sizeScale, aimHeight,
  // stuffActive and idleAnimPlaying lie beyond it and need their own assignments below.
  std::memset(reinterpret_cast<u8*>(c), 0, kMainActorControlResetBytes);
  MainActor_ForgetGround();
  c->sizeScale = 1.0f;
  c->aimHeight = 120.0f;
  c->stuffActive = 0;
  c->idleAnimPlaying = 0;
  gKeyDownEvent = 0;
  gJoyChanged = 0;
  gGravity = 10.0f;
  gCameraGoal.mode = 1;
  gCameraGoal.smoothing = 0.2f;
}

void MainActor_Setup() {
  // The heroine's and her effects' groups are looked for in up to six
  // places each: one search, so the files are asked after once.
  const FileLookupBurst burst;
  MainActor_ResetControl();
  MainActorControl* c = MainActor_GetControl();
  if (!c) return;
  c->speedFactor = 1.0f;
  c->sizeSpeedFactor = 1.0f;
  gMainAdditional = nullptr;
  // The old points are freed before the branch because only the normal part initialises the array
  // again; the companion part keeps it empty.
  RecordArray_Free(&gBeamPoints);
  gBeamPoints = RecordArray{};
  if (G_LevelNum == kCompanionLevel && G_LevelPartNum == kCompanionPart) {
    SpawnCharacter("MAINACTOR", "THMIRN", HandlerIndex_MainActorPair);
    SpawnCharacter("MAINADDITIONAL", "THRUMB", HandlerIndex_Null);
    // These indices rest on the order of the two spawns above.
    gMainActor = Actor_RecordAt(0);
    gMainAdditional = Actor_RecordAt(1);
    SetOrbit(300.0f, 300.0f, 300.0f);
    BindPairAnims(gMainActor, gMainAdditional);
    if (gMainAdditional) gMainAdditional->flags |= ActorFlag_NoCollide;
    c->pathMode = 1;
    c->jumpHeight = 1.0f;
    c->runSpeed = 1200.0f;
    gMainActorSoundList = "SMIRNSND.LST";
  } else {
    SpawnCharacter("MAINACTOR", "BONEMIRN", HandlerIndex_MainActor);
    MainActor_BindAnims("BONEMIRN");
    RecordArray_Init(&gBeamPoints, kBeamPointRecord, 10, 10);
    SetOrbit(200.0f, 210.0f, 170.0f);
    c->pathMode = 0;
    c->jumpHeight = 0.8f;
    c->runSpeed = 500.0f;
    gMainActorSoundList = "MIRNSND.LST";
  }
  // The normal branch has not fetched the record yet; on the companion part this repeats the same
  // lookup.
  gMainActor = Actor_RecordAt(0);
  gMainActorContactDist = G_LevelNum == kCompanionLevel ? 50.0f : 20.0f;
  if (i32* difficulty = MainActor_Difficulty()) *difficulty = 1;
  gLifeRegenRate = 0.3f;
  gPrismetRegrowRate = 0.03f;
  // Either address stays empty when its mesh or vertex is absent.
  c->staffTip = StaffPoint("stuff(top)_mesh", 12);
  c->staffBase = StaffPoint("Stuff_mesh", 3);

  // The spell table's own effect names are upper-cased where they are stored.
  for (i32 i = 0; i < kSpellCount; ++i)
    if (const SpellRecord* spell = SpellCast_Record(i))
      for (u32 name : spell->effectNames)
        if (const char* text = SpellCast_Text(name)) {
          // Rewrites the name in the space itself, so later lookups by this text find it
          // upper-cased too; at most 16 characters change, the same length LoadEffect copies.
          char* stored = static_cast<char*>(Space_Span(name, u32(std::strlen(text))));
          for (u32 k = 0; stored && k < 16 && stored[k]; ++k) stored[k] = char(std::toupper(u8(stored[k])));
          LoadEffect(text);
        }
  for (const char* group : {"FIREBALL", "S_FRBALL", "S_ICBALL", "S_UNIVER"}) Group_FindOrLoad(group);
  for (const char* effect : {"SPARKS", "SPLASH", "SSTEP_W", "SSTEP_G"}) LoadEffect(effect);
  static const char* const kWaterFx[2][3] = {{"SSTEP_W", "SSTAND_W", "SSPLASH"},
                                             {"SSTEPS_W", "SSTANDS_W", "SSPLASHS"}};
  for (i32 k = 0; k < 3; ++k) {
    // The comparison picks the row: level 3 takes the second, other levels the first. The strings
    // are static, so the pointers may be kept.
    gMainActorWaterFx[k] = kWaterFx[G_LevelNum == 3][k];
    LoadEffect(gMainActorWaterFx[k]);
  }
  Group_FindOrLoad("EFFECTS");
  // Both outcomes assign the flag, so no setting lingers from the part before.
  switch (G_LevelNum) {
    case 2: case 3: case 6: case 7: case 9: case 12: case 13: case 14: gNoProjectileLights = 1; break;
    default: gNoProjectileLights = 0; break;
  }
}

// 10,000 physics steps of the heroine walking a circle across a rolling
// 200,000-face mesh level with pillars, and 10,000 walking a loop of rooms
// through the doorways of the generated 1,024-room sector level; prints
// steps per second for both.
#include "actors/mainactor.h"
#include "core/frametime.h"
#include "render/material.h"
#include "tests/fixtures/memory_level.h"
#include "tests/fixtures/nos_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "world/contacts.h"
#include "world/level.h"
#include "world/movement.h"
#include "world/object.h"
#include "world/sector.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Faces name their corners by 16-bit indices, so a heightfield of 225 x 225
// vertices gives 100,352 ground faces; a second layer over the same corners
// (as decals lie on the ground) brings the level to 200,000 faces.
constexpr i32 kGrid = 224;
constexpr f32 kQuad = 70.0f;
constexpr i32 kPillars = 36;  // 8 faces each
constexpr i32 kFaces = 200000;
constexpr i32 kSteps = 10000;
constexpr f32 kDt = 1.0f / 60.0f;
constexpr f32 kSpeed = 500.0f;
constexpr f32 kRadius = 5000.0f;

f32 Height(f32 x, f32 y) { return 40.0f * std::sin(x * 0.002f) * std::cos(y * 0.0023f); }

std::vector<MemoryTri> BuildLevel() {
  std::vector<MemoryTri> tris;
  tris.reserve(200000);
  for (i32 i = 0; i < kGrid; ++i)
    for (i32 j = 0; j < kGrid; ++j) {
      f32 x0 = i * kQuad, y0 = j * kQuad, x1 = x0 + kQuad, y1 = y0 + kQuad;
      Vec3 a{x0, y0, Height(x0, y0)}, b{x1, y0, Height(x1, y0)}, c{x1, y1, Height(x1, y1)},
          d{x0, y1, Height(x0, y1)};
      tris.push_back({a, b, c});
      tris.push_back({a, c, d});
    }
  const size_t ground = tris.size();
  for (size_t k = 0; k + ground + kPillars * 8 < size_t(kFaces); ++k) {
    const MemoryTri t = tris[k];
    tris.push_back(t);
  }
  // Pillars on the walking circle, so that she meets walls on her way.
  const f32 cx = kGrid * kQuad / 2, cy = cx;
  for (i32 k = 0; k < kPillars; ++k) {
    f32 t = k * 6.2831853f / kPillars;
    f32 px = cx + kRadius * std::cos(t) + 25, py = cy + kRadius * std::sin(t) + 25;
    f32 h = 60, z0 = Height(px, py) - 100, z1 = Height(px, py) + 400;
    MemoryLevel_WallX(&tris, px - h, py - h, py + h, z0, z1, true);
    MemoryLevel_WallX(&tris, px + h, py - h, py + h, z0, z1, false);
    MemoryLevel_WallY(&tris, py - h, px - h, px + h, z0, z1, true);
    MemoryLevel_WallY(&tris, py + h, px - h, px + h, z0, z1, false);
  }
  return tris;
}

ActorRecord* MakeHeroine(const Vec3& at) {
  u32 addr = Space_Alloc(sizeof(ActorObject) + sizeof(ActorRecord), kSpaceActor);
  auto* object = Space_Ptr<ActorObject>(addr);
  object->record = {sizeof(ActorRecord), addr + u32(sizeof(ActorObject))};
  ActorRecord* her = Space_Ptr<ActorRecord>(object->record.addr);
  her->position = at;
  her->box = {{-15, -15, 0}, {15, 15, 120}};
  her->owner = Addr32<ActorObject>(addr);
  PtrArray_Init(&gActorList, 50, 20);
  PtrArray_Append(&gActorList, addr);
  gMainActor = her;
  MainActorControl* ctl = MainActor_GetControl();
  ctl->sizeScale = 1.0f;
  ctl->waterLevel = -3.4028235e38f;
  ctl->moveBox = her->box;
  return her;
}

// The controller's part of one step: run toward heading (radians), with
// gravity; then the physics step. True when she ends it on the ground.
bool Walk(ActorRecord* her, f32 heading) {
  her->velocity.x = kSpeed * std::cos(heading);
  her->velocity.y = kSpeed * std::sin(heading);
  her->velocity.z = gGroundFace ? -10.0f : her->velocity.z - 1000.0f * kDt;
  her->rotation.yaw = Math_TruncI32(heading * kUnitsPerRadian) & 0xFFFF;
  MainActor_Physics();
  return gGroundFace != 0;
}

// Her walk on the sector level: a square loop along the middle lines of a
// ring of rooms, so that every leg crosses doorways and portals.
constexpr i32 kGridSide = 32;
constexpr i32 kRing = 10;  // rooms from the level's middle to the loop

bool SectorWalk() {
  TempDir dir;
  const std::string path = dir / "GRID.NOS";
  Fixture_WriteFile(path, Fixture_NosImage(Fixture_NosGridLevel(kGridSide)));
  Materials_Init();
  Sectors_InitContainers();
  u32 size = 0;
  u8* image = Nos_Load(path.c_str(), &size);
  if (!image) {
    std::fprintf(stderr, "grid level refused\n");
    return false;
  }
  Level_BuildObjects(image);
  Nos_Free(image);
  Objects_ParseProps();
  // Level start makes the contact list.
  if (!gContacts.data) RecordArray_Init(&gContacts, sizeof(ContactRecord), 20, 10);
  gSectorLevel = 1;

  const f32 mid = (kGridSide / 2) * kGridRoom + kGridRoom / 2;
  const f32 lo = mid - kRing * kGridRoom, hi = mid + kRing * kGridRoom;
  const Vec3 corners[4] = {{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}};
  ActorRecord* her = MakeHeroine({lo, lo, 50});
  i32 next = 1, grounded = 0, legs = 0;
  auto start = std::chrono::steady_clock::now();
  for (i32 s = 0; s < kSteps; ++s) {
    const Vec3& goal = corners[next];
    f32 dx = goal.x - her->position.x, dy = goal.y - her->position.y;
    if (dx * dx + dy * dy < 400.0f) {
      next = (next + 1) % 4;
      ++legs;
      continue;
    }
    grounded += Walk(her, std::atan2(dy, dx));
  }
  f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
  const LevelObject* room = gStandOnObject ? Space_Ptr<LevelObject>(gStandOnObject) : nullptr;
  std::printf("sectors %d, objects %d, steps %d in %.3f s: %.0f steps per second (legs %d, grounded in %d "
              "steps, end at %.0f %.0f z %.1f on %s)\n",
              gSectors.count, gLevelObjects.count, kSteps, seconds, kSteps / seconds, legs, grounded, her->position.x,
              her->position.y, her->position.z, room ? room->name : "nothing");
  Level_FreeObjects();
  gSectorLevel = 0;
  return true;
}

}  // namespace

int main() {
  std::vector<MemoryTri> tris = BuildLevel();
  if (!MemoryLevel_Build(tris)) {
    std::fprintf(stderr, "level needs more than 65536 vertices\n");
    return 1;
  }
  gSectorLevel = 0;
  G_TimePast = kDt;
  G_TickPast = 16;
  const f32 cx = kGrid * kQuad / 2, cy = cx, radius = kRadius;
  ActorRecord* her = MakeHeroine({cx + radius, cy, Height(cx + radius, cy) + 50});

  i32 grounded = 0;
  auto start = std::chrono::steady_clock::now();
  for (i32 s = 0; s < kSteps; ++s) {
    // Along the circle.
    grounded += Walk(her, std::atan2(her->position.y - cy, her->position.x - cx) + 1.5707963f);
  }
  f64 seconds = std::chrono::duration<f64>(std::chrono::steady_clock::now() - start).count();
  std::printf("faces %u, cells %d, steps %d in %.3f s: %.0f steps per second (grounded in %d steps, end z %.1f above ground %.1f)\n",
              gLevelMesh.faceCount, gLevelCells.count, kSteps, seconds, kSteps / seconds, grounded, her->position.z,
              Height(her->position.x, her->position.y));
  MemoryLevel_Free();
  PtrArray_Free(&gActorList);
  gMainActor = nullptr;
  return SectorWalk() ? 0 : 1;
}

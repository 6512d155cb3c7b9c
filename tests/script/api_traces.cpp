// The trace host functions through assembled scripts on the levels of the
// script fixture: the sector part (its objects and actors) and the demo's
// mesh part.
#include "actors/actor.h"
#include "render/camera.h"
#include "render/view.h"
#include "script/vm_api.h"
#include "tests/support/script_level.h"
#include "tests/support/vm_harness.h"
#include "tests/support/vm_host_cases.h"
#include "world/level.h"
#include "world/object.h"
#include "world/trace.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

f32 Float(u32 w) { return std::bit_cast<f32>(w); }
std::string At(u32 offset) { return "[gp+" + std::to_string(offset) + "]"; }
Vec3 VecAt(VmHarness& h, u32 offset) { return {Float(h.Word(offset)), Float(h.Word(offset + 4)), Float(h.Word(offset + 8))}; }
Vec3 Normal() { return *Space_Ptr<Vec3>(TRACE_Normal); }

ActorRecord* Named(const char* name) {
  for (i32 i = 0; i < gActorList.count; ++i)
    if (ActorRecord* r = Actor_RecordAt(i); r && std::strncmp(r->name, name, 16) == 0) return r;
  return nullptr;
}

// Segment ends in script memory, and output words preset to 9 so that a
// write shows.
constexpr const char* kData =
    ".word 0x400 400.0f, 1000.0f, 100.0f\n"   // above the floor of the first room
    ".word 0x410 400.0f, 1000.0f, -100.0f\n"  // below it
    ".word 0x420 400.0f, 1000.0f, 50.0f\n"    // still above it
    ".word 0x430 400.0f, 400.0f, 100.0f\n"    // west of Pillar1 (x 610..790)
    ".word 0x440 1000.0f, 400.0f, 100.0f\n"   // east of it
    ".word 0x450 1300.0f, 400.0f, 50.0f\n"    // west of CRATE2 (at x 1500)
    ".word 0x460 1700.0f, 400.0f, 50.0f\n"    // east of it
    ".word 0x470 200.0f, 1000.0f, 50.0f\n"    // through the heroine's start
    ".word 0x480 600.0f, 1000.0f, 50.0f\n"
    ".word 0x500 9, 9, 9, 9\n.word 0x510 9, 9, 9, 9\n.word 0x520 9, 9, 9, 9\n.string 0x540 \"CRATE2\"\n";

}  // namespace

TEST(ScriptTraces, SegmentsAgainstTheSectorLevelItsObjectsAndActors) {
  VmHarness h;
  VmHostScript s;
  s.Data(kData);
  // The four segment traces take the end first, the start second.
  const u32 floor = s.Call("TraceLevel", {"gp+0x410", "gp+0x400", "gp+0x500", "gp+0x50C"});
  const u32 floorBare = s.Call("TraceLevel", {"gp+0x410", "gp+0x400", "0", "0"});
  const u32 air = s.Call("TraceLevel", {"gp+0x420", "gp+0x400", "gp+0x510", "gp+0x51C"});
  const u32 pillar = s.Call("Objects_TraceRayDir", {"gp+0x430", "gp+0x440", "gp+0x520"});
  const u32 pillarScratch = s.Call("Objects_TraceRayDir", {"gp+0x430", "gp+0x440", "0"});
  const u32 noStart = s.Call("Objects_TraceRayDir", {"0", "gp+0x440", "gp+0x510"});
  const u32 object = s.Call("TraceRay_Object", {"gp+0x440", "gp+0x430", "[gp+0x700]", "gp+0x530"});
  const u32 otherObject = s.Call("TraceRay_Object", {"gp+0x440", "gp+0x430", "[gp+0x704]", "gp+0x510"});
  const u32 crate = s.Call("GetActorByName", {"gp+0x540"});
  s.Code(" mov [gp+0x550], 9\n mov [gp+0x554], 9");
  const u32 actors = s.Call("TraceActors", {"gp+0x460", "gp+0x450", "gp+0x550", "gp+0x554"});
  s.Code(" mov [gp+0x558], 9");
  const u32 one = s.Call("TraceRay_Actor", {"gp+0x460", "gp+0x450", At(crate), "gp+0x558"});
  const u32 heroine = s.Call("TraceActors", {"gp+0x480", "gp+0x470", "gp+0x510", "gp+0x514"});
  const u32 notThere = s.Call("TraceRay_Actor", {"gp+0x480", "gp+0x470", At(crate), "gp+0x510"});
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
  h.SetWord(0x700, Space_AddrOf(Level_FindObject("Pillar1")));
  h.SetWord(0x704, Space_AddrOf(Level_FindObject("Pillar2")));
  ActorRecord* her = gMainActor;
  her->position = {400, 1000, 0};
  VM_CallByName("run", {});

  // From 100 above the floor to 100 below: hit 100 from the start, the point
  // 20 back toward the start.
  EXPECT_EQ(h.Word(floor), 1u);
  const Vec3 p = VecAt(h, 0x500);
  EXPECT_FLOAT_EQ(p.x, 400.0f);
  EXPECT_FLOAT_EQ(p.z, 20.0f);
  EXPECT_FLOAT_EQ(Float(h.Word(0x50C)), 100.0f);
  EXPECT_EQ(h.Word(floorBare), 1u);
  EXPECT_EQ(h.Word(air), 0u);
  for (u32 w = 0x510; w < 0x520; w += 4) EXPECT_EQ(h.Word(w), 9u) << "a miss writes nothing";
  // Pillar1's west face at x 610: the object, the point 20 back.
  const u32 pillar1 = Space_AddrOf(Level_FindObject("Pillar1"));
  EXPECT_EQ(h.Word(pillar), pillar1);
  EXPECT_FLOAT_EQ(Float(h.Word(0x520)), 590.0f);
  EXPECT_EQ(h.Word(pillarScratch), pillar1);
  EXPECT_EQ(h.Word(noStart), 0u);
  EXPECT_EQ(h.Word(object), 1u);
  EXPECT_FLOAT_EQ(Float(h.Word(0x530)), 590.0f);
  EXPECT_EQ(h.Word(otherObject), 0u);
  // CRATE2's west side (its frame box from its group's model).
  const ActorRecord* c = Named("CRATE2");
  const f32 side = c->position.x + c->box.min.x - 1300.0f;
  EXPECT_EQ(h.Word(actors), 1u);
  EXPECT_EQ(h.Word(0x550), Space_AddrOf(c));
  EXPECT_FLOAT_EQ(Float(h.Word(0x554)), side);
  EXPECT_EQ(h.Word(one), 1u);
  EXPECT_FLOAT_EQ(Float(h.Word(0x558)), side);
  EXPECT_EQ(h.Word(heroine), 0u) << "the heroine is never reported";
  EXPECT_EQ(h.Word(notThere), 0u);
  for (u32 w = 0x510; w < 0x520; w += 4) EXPECT_EQ(h.Word(w), 9u);
  ScriptLevel_Stop();
}

// Objects_TraceDir: the script's query record, read and written in place; a
// hit leaves TRACE_Normal naming the record's normal.
TEST(ScriptTraces, DirectionQueriesInScriptMemory) {
  VmHarness h;
  VmHostScript s;
  // Two queries from west of Pillar1 along +x, 1000 long; the second skips
  // the objects whose names match "PILLAR*".
  s.Data(".word 0x800 400.0f, 400.0f, 100.0f, 1.0f, 0.0f, 0.0f, 1000.0f, 0\n"
         ".word 0x900 400.0f, 400.0f, 100.0f, 1.0f, 0.0f, 0.0f, 1000.0f, 0x20\n.string 0xA00 \"pillar*\"");
  s.Code(" mov [gp+0x950], gp+0xA00");
  const u32 hit = s.Call("Objects_TraceDir", {"gp+0x800"});
  const u32 skipped = s.Call("Objects_TraceDir", {"gp+0x900"});
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
  VM_CallByName("run", {});
  EXPECT_EQ(h.Word(hit), 1u);
  const TraceQuery* q = static_cast<const TraceQuery*>(Space_Span(h.vm().GP + 0x800, sizeof(TraceQuery)));
  EXPECT_EQ(q->hitObject, Space_AddrOf(Level_FindObject("Pillar1")));
  EXPECT_FLOAT_EQ(q->hitDistance, 210.0f);
  EXPECT_FLOAT_EQ(q->hitPoint.x, 610.0f) << "no pull-back";
  EXPECT_FLOAT_EQ(q->hitNormal.x, -1.0f);
  EXPECT_EQ(h.Word(skipped), 0u);
  const TraceQuery* r = static_cast<const TraceQuery*>(Space_Span(h.vm().GP + 0x900, sizeof(TraceQuery)));
  EXPECT_EQ(r->hitObject, 0u);
  EXPECT_FLOAT_EQ(r->hitDistance, 1000.0f);
  EXPECT_EQ(TRACE_Normal, h.vm().GP + 0x800 + u32(offsetof(TraceQuery, hitNormal)));
  EXPECT_FLOAT_EQ(Normal().x, -1.0f);
  ScriptLevel_Stop();
}

// A query or an output that the script may not write is the fatal fault,
// before anything is traced or written.
TEST(ScriptTraces, OutputsMustBeScriptWritable) {
  for (const char* call : {"Objects_TraceDir", "TraceLevel"}) {
    SCOPED_TRACE(call);
    VmHarness h;
    VmHostScript s;
    s.Data(kData);
    if (std::string(call) == "Objects_TraceDir")
      s.Call(call, {"[gp+0x700]"});
    else
      s.Call(call, {"gp+0x410", "gp+0x400", "[gp+0x700]", "0"});
    ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
    // The level's object list storage: readable, not script-writable.
    h.SetWord(0x700, gLevelObjects.data.a);
    EXPECT_THROW(VM_CallByName("run", {}), VmFaultCaught);
    ScriptLevel_Stop();
  }
}

// On a mesh level TraceLevel meets the level's faces; Objects_TraceRayDir
// finds no object there.
TEST(ScriptTraces, MeshLevelTracesTheMesh) {
  VmHarness h;
  VmHostScript s;
  s.Data(".word 0x400 0.0f, 0.0f, 300.0f\n.word 0x410 0.0f, 0.0f, -100.0f\n.word 0x500 9, 9, 9, 9");
  const u32 floor = s.Call("TraceLevel", {"gp+0x410", "gp+0x400", "gp+0x500", "gp+0x50C"});
  const u32 none = s.Call("Objects_TraceRayDir", {"gp+0x400", "gp+0x410", "gp+0x510"});
  ASSERT_NO_FATAL_FAILURE(ScriptLevel_Load(h, s));
  G_LevelNum = 1;
  G_LevelPartNum = 1;
  gLevelJumpRequest = gLevelEndRequest = 1;
  Level_Advance();
  ASSERT_TRUE(gLevelLoaded);
  ASSERT_EQ(gSectorLevel, 0);
  gCamera.position = {0, 0, 300};
  View_SetupFrame();
  VM_CallByName("run", {});
  EXPECT_EQ(h.Word(floor), 1u);
  EXPECT_FLOAT_EQ(Float(h.Word(0x508)), 20.0f);
  EXPECT_FLOAT_EQ(Float(h.Word(0x50C)), 300.0f);
  EXPECT_FLOAT_EQ(Normal().z, 1.0f);
  EXPECT_EQ(h.Word(none), 0u);
  ScriptLevel_Stop();
}

// 100 skinned actors of 40 bones and 2,000 vertices (each blended from two
// bones), loaded from a .SKG of our own, each posed every frame from two
// channels (a full-weight one and one blending in on the layer above) and
// skinned. Prints microseconds per actor for the pose (channel update and
// bone matrices) and for the skinning, and the skinning of a plain loop run
// in the same process over the same bones and stream (the weighted sum per
// influence straight from the bone states), with the ratio.
#include "actors/anichannel.h"
#include "actors/clip.h"
#include "actors/group.h"
#include "actors/skelanim.h"
#include "actors/skelmath.h"
#include "actors/skindraw.h"
#include "actors/skinmodel.h"
#include "core/frametime.h"
#include "core/space.h"
#include "render/material.h"
#include "render/mesh.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/skin_writer.h"
#include "tests/fixtures/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr i32 kActors = 100, kBones = 40, kVertices = 2000, kFrames = 120, kRounds = 5;

using Clock = std::chrono::steady_clock;

f64 Micros(Clock::duration d) { return std::chrono::duration<f64, std::micro>(d).count(); }

struct Crowd {
  std::vector<AnimState> states;
  std::vector<ActorRecord> records;
};

// The straightforward skinning: every influence mapped by its bone state's
// matrix as the stream is read, the normal by the first one.
void PlainSkin(const AnimState* state, MeshInstance* in) {
  const Mesh* mesh = in->mesh.get();
  i32 boneCount = 0;
  const BoneState* bones = AniCh_Bones(state, &boneCount);
  const u8* stream = static_cast<const u8*>(Space_Span(mesh->frames.a, u32(mesh->frameStride)));
  Vec3* out = Space_Array<Vec3>(in->positions.a, u64(mesh->vertexCount));
  const Vec3* normals = Space_Array<Vec3>(mesh->cornerNormals.a, u64(mesh->vertexCount));
  Vec3* normalsOut = Space_Array<Vec3>(in->cornerNormals.a, u64(mesh->vertexCount));
  u64 at = 0;
  for (i32 v = 0; v < mesh->vertexCount; ++v) {
    u32 n;
    std::memcpy(&n, stream + at, 4);
    at += 4;
    Vec3 sum{0, 0, 0};
    for (u32 k = 0; k < n; ++k) {
      MeshInfluence influence;
      std::memcpy(&influence, stream + at + k * sizeof(MeshInfluence), sizeof influence);
      if (i32(influence.bone) >= boneCount) continue;
      const Vec3 p = Mat34_MapPoint(bones[influence.bone].matrix, influence.offset);
      sum = {sum.x + influence.weight * p.x, sum.y + influence.weight * p.y, sum.z + influence.weight * p.z};
      if (k == 0) normalsOut[v] = Mat34_MapVector(bones[influence.bone].matrix, normals[v]);
    }
    at += n * sizeof(MeshInfluence);
    out[v] = {sum.x + in->position.x, sum.y + in->position.y, sum.z + in->position.z};
  }
}

}  // namespace

int main() {
  Space_Init();
  Materials_Init();
  SkelPools_Init();
  RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
  PtrArray_Init(&gMeshList, 50, 20);
  i32 group = -1;
  {
    TempDir dir;
    Fixture_WriteFile(dir / "CROWD.SKG", Fixture_SkgImage(Fixture_SkgBenchModel(kBones, kVertices)));
    group = SkinModel_Load("CROWD.SKG");
  }
  i32 meshCount = 0;
  const i32* meshes = SkinGroup_Meshes(group, &meshCount);
  Mesh* mesh = meshCount ? Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[0])) : nullptr;
  if (!mesh || mesh->vertexCount != kVertices) {
    std::fprintf(stderr, "bench_skin: the model did not load\n");
    return 1;
  }

  Crowd crowd;
  crowd.states.resize(kActors);
  crowd.records.resize(kActors);
  for (i32 i = 0; i < kActors; ++i) {
    AnimState& s = crowd.states[size_t(i)];
    s.group = s.skeleton = -1;
    RecordArray_Init(&s.channels, kAnimChannelRecord, 2, 1);
    AniCh_BindModel(&s, group);
    AniCh_Set(&s, 0, nullptr);
    // The second clip blends in on layer 1 over ten minutes: every frame
    // blends it into the first one's pose.
    gAniPlayParams = {1, 1, AniFlag_BlendIn, 600.0f, 0, -1};
    AniCh_Play(&s, &gAniPlayParams);
    ActorRecord& r = crowd.records[size_t(i)];
    r.position = {f32(i % 10) * 50.0f, f32(i / 10) * 50.0f, 0};
    r.rotation = {i * 977, 0, 0};
  }
  if (AniCh_ChannelCount(&crowd.states[0]) != 2) {
    std::fprintf(stderr, "bench_skin: the channels did not start\n");
    return 1;
  }

  f64 best[3] = {1e30, 1e30, 1e30};  // pose, skin, plain skin (microseconds per actor)
  f32 worst = 0;
  std::vector<Vec3> ours(static_cast<size_t>(kVertices));
  for (i32 round = 0; round < kRounds; ++round) {
    Clock::duration pose{}, skin{}, plain{};
    for (i32 frame = 0; frame < kFrames; ++frame) {
      G_TickPast = 16;
      G_TimePast = 0.016f;
      for (i32 i = 0; i < kActors; ++i) {
        AnimState* s = &crowd.states[size_t(i)];
        const ActorRecord& r = crowd.records[size_t(i)];
        MeshInstance* in = &mesh->instance;
        in->position = r.position;
        const auto t0 = Clock::now();
        AniCh_Update(s);
        Skel_BuildBoneMatrices(s, &r);
        const auto t1 = Clock::now();
        Skin_Mesh(s, in);
        const auto t2 = Clock::now();
        const Vec3* p = Space_Array<Vec3>(in->positions.a, kVertices);
        if (i == 0) std::copy(p, p + kVertices, ours.begin());
        const auto t3 = Clock::now();
        PlainSkin(s, in);
        const auto t4 = Clock::now();
        pose += t1 - t0;
        skin += t2 - t1;
        plain += t4 - t3;
        if (i == 0)
          for (i32 v = 0; v < kVertices; ++v)
            worst = std::max({worst, std::fabs(p[v].x - ours[size_t(v)].x), std::fabs(p[v].y - ours[size_t(v)].y),
                              std::fabs(p[v].z - ours[size_t(v)].z)});
      }
    }
    const f64 n = f64(kFrames) * kActors;
    best[0] = std::min(best[0], Micros(pose) / n);
    best[1] = std::min(best[1], Micros(skin) / n);
    best[2] = std::min(best[2], Micros(plain) / n);
  }
  std::printf("bench_skin: %d actors, %d bones, %d vertices of 2 influences, 2 channels (one blending)\n", kActors,
              kBones, kVertices);
  std::printf("  pose (update + bone matrices): %8.2f us/actor\n", best[0]);
  std::printf("  skinning:                      %8.2f us/actor\n", best[1]);
  std::printf("  plain skinning loop (peer):    %8.2f us/actor   ratio peer/ours %.2f\n", best[2],
              best[2] / best[1]);
  std::printf("  whole actor (pose + skinning): %8.2f us/actor, %.0f actors per 16.7 ms frame\n",
              best[0] + best[1], 16667.0 / (best[0] + best[1]));
  std::printf("  largest difference between the two skinnings: %g\n", f64(worst));
  for (AnimState& s : crowd.states) AniCh_Clear(&s);
  return worst < 1e-3f ? 0 : 1;
}

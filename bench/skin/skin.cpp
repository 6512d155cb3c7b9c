// Posing and skinning a crowd of 100 actors, ours against Cal3D, on two rigs
// in the same process: the same skeleton (bones, rest pose), the same clips
// (keys, times, rate), the same vertices and weights. Each actor plays clip 0
// at full weight with clip 1 fading in over ten minutes, so every frame
// blends two clips into every bone.
//
// Ours: the rig as a .SKG through our loader, an animation state per actor,
// AniCh_Update + Skel_BuildBoneMatrices (the pose) and Skin_Mesh (the
// skinning), as the actor drawing runs them. Cal3D: one CalModel per actor,
// CalMixer::updateAnimation + updateSkeleton (the pose) and CalPhysique
// (the skinning). Frames alternate between skinning positions only (both
// sides compute the same thing) and positions with normals (ours turns each
// normal by its first bone, as the game draws it; Cal3D blends it over every
// influence). Ours also adds the actor's place and turn, Cal3D has none.
//
// Before timing, both skin the rig at one pose of clip 0 alone and the
// largest difference between their vertices is printed: the two compute the
// same mesh.
//
//   bench_skin [FRAMES [ROUNDS]]   (60 frames a round, 5 rounds)
#include "bench/skin/rig.h"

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
#include "tests/fixtures/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr i32 kActors = 100;
constexpr f32 kFrameSeconds = 0.016f;

using Clock = std::chrono::steady_clock;

f64 Micros(Clock::duration d) { return std::chrono::duration<f64, std::micro>(d).count(); }

std::array<f32, 4> AxisQuat(int axis, f32 radians) {
  std::array<f32, 4> q{0, 0, 0, std::cos(radians / 2)};
  q[size_t(axis)] = std::sin(radians / 2);
  return q;
}

Rig Chain() {
  Rig r;
  r.name = "chain";
  r.what = "40 bones in a chain, 2000 vertices of 2 influences, 2 clips with rotation keys on every bone";
  r.file = Fixture_SkgBenchModel(40, 2000);
  r.influences = 2;
  return r;
}

// Rest transforms of a rig's bones: p -> R p + T (R as a quaternion).
struct Rest {
  f32 q[4];
  Vec3 t;
};

std::vector<Rest> RestPose(const std::vector<SkgBone>& bones) {
  std::vector<Rest> rest(bones.size());
  for (size_t b = 0; b < bones.size(); ++b) {
    const SkgBone& bone = bones[b];
    const Vec3 p{bone.position[0], bone.position[1], bone.position[2]};
    if (bone.parent < 0) {
      Quat_Copy(rest[b].q, bone.rotation.data());
      rest[b].t = p;
      continue;
    }
    const Rest& up = rest[size_t(bone.parent)];
    Quat_Mul(up.q, rest[b].q, bone.rotation.data());
    Vec3 turned;
    Quat_RotateVec(p, &turned, up.q);
    rest[b].t = {turned.x + up.t.x, turned.y + up.t.y, turned.z + up.t.z};
  }
  return rest;
}

// A point of the model as the bone sees it at rest.
Vec3 InBone(const Rest& r, const Vec3& p) {
  const f32 inverse[4] = {-r.q[0], -r.q[1], -r.q[2], r.q[3]};
  Vec3 out;
  Quat_RotateVec({p.x - r.t.x, p.y - r.t.y, p.z - r.t.z}, &out, inverse);
  return out;
}

// A figure of 64 bones: a spine of 8 and four limbs of 14, bent at rest;
// 5000 vertices around the bones, each weighted over its bone, two of its
// ancestors and a neighbour (0.4, 0.3, 0.2, 0.1); two clips that turn every
// bone and bob the root.
Rig Tree() {
  Rig r;
  r.name = "figure";
  r.what = "64 bones (a spine and four limbs, bent at rest), 5000 vertices of 4 influences, 2 clips turning "
           "every bone and moving the root";
  r.influences = 4;
  SkgFile& f = r.file;
  f.bones.resize(64);
  for (u32 b = 0; b < 8; ++b) {
    f.bones[b].parent = i32(b) - 1;
    f.bones[b].position = {0, 0, b ? 6.0f : 40.0f};
    f.bones[b].rotation = AxisQuat(0, b ? 0.05f : 0.0f);
  }
  for (u32 limb = 0; limb < 4; ++limb)
    for (u32 k = 0; k < 14; ++k) {
      const u32 b = 8 + limb * 14 + k;
      SkgBone& bone = f.bones[b];
      bone.parent = k ? i32(b - 1) : i32(limb < 2 ? 6 : 1);
      const f32 side = limb % 2 ? -1.0f : 1.0f;
      bone.position = k ? std::array<f32, 3>{0, 0, -3.0f} : std::array<f32, 3>{4.0f * side, 0, 0};
      bone.rotation = k ? AxisQuat(1, 0.04f * side) : AxisQuat(0, side * (limb < 2 ? 1.2f : 0.2f));
    }
  for (u32 b = 0; b < 64; ++b) f.bones[b].link1 = i32(b);
  const std::vector<Rest> rest = RestPose(f.bones);

  SkgMesh m;
  m.name = "FIGURE";
  for (u32 v = 0; v < 5000; ++v) {
    const u32 b = v % 64;
    const f32 a = f32(v) * 0.53f;
    const Vec3 local{2.0f * std::cos(a), 2.0f * std::sin(a), f32(v % 5) * 0.5f};
    Vec3 model;
    Quat_RotateVec(local, &model, rest[b].q);
    model = {model.x + rest[b].t.x, model.y + rest[b].t.y, model.z + rest[b].t.z};
    auto up = [&](u32 bone) { return f.bones[bone].parent >= 0 ? u32(f.bones[bone].parent) : (bone + 1) % 64; };
    const u32 bones[4] = {b, up(b), up(up(b)), (b + 1) % 64};
    const f32 weights[4] = {0.4f, 0.3f, 0.2f, 0.1f};
    SkgVertex vertex;
    for (int i = 0; i < 4; ++i) {
      const Vec3 o = InBone(rest[bones[i]], model);
      vertex.influences.push_back({{o.x, o.y, o.z}, bones[i], weights[i]});
    }
    vertex.normal = {std::cos(a), std::sin(a), 0};
    m.vertices.push_back(vertex);
  }
  SkgPart part;
  for (u32 v = 0; v + 2 < 5000; v += 3) part.faces.push_back({{u16(v), u16(v + 1), u16(v + 2)}, {0, 1, 2}});
  m.parts.push_back(part);
  m.uvs = {{0, 0}, {1, 0}, {1, 1}};
  f.meshes.push_back(m);
  f.textures.push_back({"FIGTEX", 2, 2});
  for (int c = 0; c < 2; ++c) {
    SkgClip clip;
    clip.name = c ? "REACH" : "STRIDE";
    clip.frameCount = 41;
    for (u32 b = 0; b < 64; ++b) {
      SkgTrack<SkgRotationKey> t;
      t.bone = b;
      for (int k = 0; k < 5; ++k) {
        const std::array<f32, 4> q = AxisQuat(int(b + u32(c)) % 3, 0.3f * std::sin(f32(k * 2 + int(b)) * 0.7f));
        t.keys.push_back({f32(k * 10), q, q});
      }
      clip.rotation.push_back(t);
    }
    SkgTrack<SkgPositionKey> bob;
    for (int k = 0; k < 5; ++k) {
      const std::array<f32, 3> at{0, 0, 40.0f + (k % 2 ? 1.5f : 0.0f) * f32(c + 1)};
      bob.keys.push_back({f32(k * 10), at, at});
    }
    clip.position.push_back(bob);
    f.clips.push_back(clip);
  }
  f.entries = {{"STRIDE", true, -1, 30.0f, 0, 41, -1, {}}, {"REACH", true, -1, 30.0f, 1, 41, -1, {}}};
  f.box = {-60, -60, 0, 60, 60, 120};
  return r;
}

struct Loaded {
  i32 group = -1;
  Mesh* mesh = nullptr;
  ClipSeconds seconds;
};

bool Load(const Rig& rig, Loaded* out) {
  TempDir dir;
  const std::string name = rig.name + ".SKG";
  Fixture_WriteFile(dir / name.c_str(), Fixture_SkgImage(rig.file));
  out->group = SkinModel_Load(name.c_str());
  i32 meshCount = 0;
  const i32* meshes = SkinGroup_Meshes(out->group, &meshCount);
  out->mesh = meshCount ? Space_Ptr<Mesh>(PtrArray_Get(&gMeshList, meshes[0])) : nullptr;
  const GroupRecord* g = Group_At(out->group);
  if (!out->mesh || !g || out->mesh->vertexCount != i32(rig.file.meshes[0].vertices.size())) return false;
  const SkinAnimEntry* entries = Space_Array<SkinAnimEntry>(g->entries, g->entryCount);
  for (u32 e = 0; entries && e < g->entryCount; ++e) out->seconds.push_back(entries[e].duration);
  return out->seconds.size() == rig.file.entries.size();
}

void Bind(AnimState* s, i32 group) {
  *s = AnimState{};
  s->group = s->skeleton = -1;
  RecordArray_Init(&s->channels, kAnimChannelRecord, 2, 1);
  AniCh_BindModel(s, group);
  AniCh_Set(s, 0, nullptr);
}

// Both sides skin clip 0 alone at one time, the actor at the origin
// unturned: the largest difference between the two meshes.
f32 Agreement(const Rig& rig, const Loaded& loaded) {
  constexpr f32 kAt = 0.37f;
  AnimState s;
  Bind(&s, loaded.group);
  ActorRecord record{};
  G_TimePast = kAt;
  G_TickPast = u32(kAt * 1000);
  AniCh_Update(&s);
  Skel_BuildBoneMatrices(&s, &record);
  MeshInstance in = loaded.mesh->instance;
  in.position = {0, 0, 0};
  Skin_Mesh(&s, &in);
  const u32 n = u32(loaded.mesh->vertexCount);
  const Vec3* ours = Space_Array<Vec3>(in.positions.a, n);
  Cal3DCrowd peer;
  if (!ours || !peer.Build(rig.file, loaded.seconds, 1)) return 1e30f;
  peer.PlayAt(0, kAt);
  peer.Skin(0, false);
  const f32* theirs = peer.Output(0);
  f32 worst = 0;
  for (u32 v = 0; v < n; ++v)
    worst = std::max({worst, std::fabs(ours[v].x - theirs[3 * v]), std::fabs(ours[v].y - theirs[3 * v + 1]),
                      std::fabs(ours[v].z - theirs[3 * v + 2])});
  AniCh_Clear(&s);
  return worst;
}

f64 Median(std::vector<f64> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What one side spent in a round, microseconds per actor.
struct Spent {
  f64 pose = 0, skin = 0, skinNormals = 0;
  f64 Whole() const { return pose + (skin + skinNormals) / 2; }
};

bool Measure(const Rig& rig, i32 frames, i32 rounds) {
  Loaded loaded;
  if (!Load(rig, &loaded)) {
    std::fprintf(stderr, "bench_skin: the %s rig did not load\n", rig.name.c_str());
    return false;
  }
  const f32 worst = Agreement(rig, loaded);
  Cal3DCrowd peer;
  if (!peer.Build(rig.file, loaded.seconds, kActors)) {
    std::fprintf(stderr, "bench_skin: Cal3D did not take the %s rig\n", rig.name.c_str());
    return false;
  }
  std::vector<AnimState> states(kActors);
  std::vector<ActorRecord> records(kActors);
  for (i32 i = 0; i < kActors; ++i) {
    AnimState& s = states[size_t(i)];
    Bind(&s, loaded.group);
    gAniPlayParams = {1, 1, AniFlag_BlendIn, 600.0f, 0, -1};
    AniCh_Play(&s, &gAniPlayParams);
    records[size_t(i)].position = {f32(i % 10) * 50.0f, f32(i / 10) * 50.0f, 0};
    records[size_t(i)].rotation = {i * 977, 0, 0};
    peer.PlayBlend(i, 600.0f);
  }
  if (AniCh_ChannelCount(&states[0]) != 2) {
    std::fprintf(stderr, "bench_skin: the channels did not start\n");
    return false;
  }
  Mesh* mesh = loaded.mesh;
  MeshInstance flat = mesh->instance;  // positions only
  flat.cornerNormals = Addr32<Vec3>();

  std::vector<Spent> ours, theirs;
  for (i32 round = 0; round < rounds; ++round) {
    Spent a, b;
    for (i32 frame = 0; frame < frames; ++frame) {
      G_TickPast = 16;
      G_TimePast = kFrameSeconds;
      const bool normals = frame % 2;
      for (i32 side = 0; side < 2; ++side) {
        const bool oursNow = (side + frame / 2 + round) % 2 == 0;  // each side goes first in turn
        for (i32 i = 0; i < kActors; ++i) {
          const auto t0 = Clock::now();
          if (oursNow) {
            AniCh_Update(&states[size_t(i)]);
            Skel_BuildBoneMatrices(&states[size_t(i)], &records[size_t(i)]);
          } else {
            peer.Pose(i, kFrameSeconds);
          }
          const auto t1 = Clock::now();
          if (oursNow) {
            MeshInstance* in = normals ? &mesh->instance : &flat;
            in->position = records[size_t(i)].position;
            Skin_Mesh(&states[size_t(i)], in);
          } else {
            peer.Skin(i, normals);
          }
          const auto t2 = Clock::now();
          Spent& s = oursNow ? a : b;
          s.pose += Micros(t1 - t0);
          (normals ? s.skinNormals : s.skin) += Micros(t2 - t1);
        }
      }
    }
    const f64 perPose = f64(frames) * kActors, perSkin = perPose / 2;
    for (Spent* s : {&a, &b}) *s = {s->pose / perPose, s->skin / perSkin, s->skinNormals / perSkin};
    ours.push_back(a);
    theirs.push_back(b);
  }
  for (AnimState& s : states) AniCh_Clear(&s);

  std::printf("rig %s: %s; %d actors, %d frames x %d rounds\n", rig.name.c_str(), rig.what.c_str(), kActors, frames,
              rounds);
  std::printf("  the two skinnings of one pose differ by at most %g\n", f64(worst));
  std::printf("  us per actor (median of rounds)     %10s %10s   ours/%s (rounds)\n", "ours", "Cal3D", "Cal3D");
  struct Row {
    const char* name;
    f64 Spent::*field;
  };
  bool fine = worst < 1e-2f;
  auto row = [&](const char* name, auto get) {
    std::vector<f64> o, t, r;
    for (size_t k = 0; k < ours.size(); ++k) {
      o.push_back(get(ours[k]));
      t.push_back(get(theirs[k]));
      r.push_back(o.back() / t.back());
    }
    const f64 m = Median(r);
    std::printf("  %-34s %10.2f %10.2f   %.2f (%.2f-%.2f)%s\n", name, Median(o), Median(t), m,
                *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()),
                m <= 1.0 ? "" : "  ** above 1.0 **");
    fine = fine && m <= 1.0;
  };
  row("pose (clips blended, bone matrices)", [](const Spent& s) { return s.pose; });
  row("skinning, positions", [](const Spent& s) { return s.skin; });
  row("skinning, positions and normals", [](const Spent& s) { return s.skinNormals; });
  row("whole actor", [](const Spent& s) { return s.Whole(); });
  std::printf("  peer: %s, CalMixer two cycles, CalPhysique without normalisation\n", peer.Version().c_str());
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  const i32 frames = argc > 1 ? std::max(2, std::atoi(argv[1])) : 60;
  const i32 rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Space_Init();
  Materials_Init();
  SkelPools_Init();
  RecordArray_Init(&gGroupPool, sizeof(GroupRecord), 32, 16);
  PtrArray_Init(&gMeshList, 50, 20);
  bool fine = true;
  for (const Rig& rig : {Chain(), Tree()}) fine = Measure(rig, frames, rounds) && fine;
  return fine ? 0 : 1;
}

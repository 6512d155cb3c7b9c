// Cal3D as bench_skin's peer: the rig's skeleton, clips and weighted mesh as
// a Cal3D core model, one CalModel per actor.
//
// Conversions (checked by the bench, which skins both at one pose and
// compares the vertices): Cal3D turns a vector by q as q* v q, ours as
// q v q*, so every rotation is handed over conjugated. Our influences carry
// the vertex as each bone sees it; Cal3D keeps one model-space position per
// vertex and each bone's inverse rest transform, so the position is the
// first influence's offset through its bone's rest transform, and every
// other influence's offset is that same point in its bone (the rigs are
// built so). Cal3D keys carry a translation with every rotation: a bone
// without a position track keeps its rest position in every key.
#include "bench/skin/rig.h"

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <cmath>

struct Cal3DCrowd::Impl {
  CalCoreModel core{"rig"};
  std::vector<CalModel*> models;
  std::vector<std::vector<f32>> out;
  u32 vertices = 0;
  ~Impl() {
    for (CalModel* m : models) delete m;
  }
};

namespace {

CalQuaternion Conj(const std::array<f32, 4>& q) { return CalQuaternion(-q[0], -q[1], -q[2], q[3]); }

// The bone's position at frame f of a position track (its keys' outgoing
// values, linear between them), or its rest position without a track.
CalVector TrackPosition(const SkgClip& clip, u32 bone, f32 f, const SkgBone& rest) {
  for (const SkgTrack<SkgPositionKey>& t : clip.position) {
    if (t.bone != bone || t.keys.empty()) continue;
    size_t k = 0;
    while (k + 1 < t.keys.size() && t.keys[k + 1].time <= f) ++k;
    std::array<f32, 3> v = t.keys[k].out;
    if (k + 1 < t.keys.size() && t.keys[k].time <= f) {
      const f32 s = (f - t.keys[k].time) / (t.keys[k + 1].time - t.keys[k].time);
      for (int i = 0; i < 3; ++i) v[i] += (t.keys[k + 1].in[i] - v[i]) * s;
    }
    return CalVector(v[0], v[1], v[2]);
  }
  return CalVector(rest.position[0], rest.position[1], rest.position[2]);
}

}  // namespace

Cal3DCrowd::Cal3DCrowd() = default;
Cal3DCrowd::~Cal3DCrowd() = default;

bool Cal3DCrowd::Build(const SkgFile& f, const ClipSeconds& seconds, i32 actors) {
  impl_ = std::make_unique<Impl>();
  CalCoreSkeleton* skeleton = new CalCoreSkeleton();
  for (size_t b = 0; b < f.bones.size(); ++b) {
    const SkgBone& bone = f.bones[b];
    CalCoreBone* cb = new CalCoreBone(std::to_string(b));
    cb->setParentId(bone.parent);
    cb->setTranslation(CalVector(bone.position[0], bone.position[1], bone.position[2]));
    cb->setRotation(Conj(bone.rotation));
    cb->setCoreSkeleton(skeleton);
    const int id = skeleton->addCoreBone(cb);
    if (bone.parent >= 0) skeleton->getCoreBone(bone.parent)->addChildId(id);
  }
  skeleton->calculateState();
  for (CalCoreBone* cb : skeleton->getVectorCoreBone()) {
    CalQuaternion r = cb->getRotationAbsolute();
    r.conjugate();
    const CalVector& at = cb->getTranslationAbsolute();
    CalVector t(-at.x, -at.y, -at.z);
    t *= r;
    cb->setRotationBoneSpace(r);
    cb->setTranslationBoneSpace(t);
  }
  impl_->core.setCoreSkeleton(skeleton);

  for (size_t e = 0; e < f.entries.size() && e < seconds.size(); ++e) {
    const SkgEntry& entry = f.entries[e];
    if (entry.clip >= f.clips.size()) return false;
    const SkgClip& clip = f.clips[entry.clip];
    CalCoreAnimation* a = new CalCoreAnimation();
    a->setDuration(seconds[e]);
    for (const SkgTrack<SkgRotationKey>& t : clip.rotation) {
      CalCoreTrack* track = new CalCoreTrack();
      track->create();
      track->setCoreBoneId(int(t.bone));
      for (const SkgRotationKey& key : t.keys) {
        CalCoreKeyframe* k = new CalCoreKeyframe();
        k->create();
        k->setTime(key.time / entry.fps);
        k->setTranslation(TrackPosition(clip, t.bone, key.time, f.bones[t.bone]));
        k->setRotation(Conj(key.out));
        track->addCoreKeyframe(k);
      }
      a->addCoreTrack(track);
    }
    impl_->core.addCoreAnimation(a);
  }

  if (f.meshes.empty()) return false;
  const SkgMesh& mesh = f.meshes[0];
  CalCoreSubmesh* sub = new CalCoreSubmesh();
  u32 faces = 0;
  for (const SkgPart& p : mesh.parts) faces += u32(p.faces.size());
  sub->reserve(int(mesh.vertices.size()), 0, int(faces), 0);
  for (size_t v = 0; v < mesh.vertices.size(); ++v) {
    const SkgVertex& in = mesh.vertices[v];
    if (in.influences.empty()) return false;
    CalCoreBone* first = skeleton->getCoreBone(int(in.influences[0].bone));
    CalCoreSubmesh::Vertex vertex;
    vertex.position = CalVector(in.influences[0].offset[0], in.influences[0].offset[1], in.influences[0].offset[2]);
    vertex.position *= first->getRotationAbsolute();
    vertex.position += first->getTranslationAbsolute();
    vertex.normal = CalVector(in.normal[0], in.normal[1], in.normal[2]);
    vertex.normal *= first->getRotationAbsolute();
    vertex.collapseId = -1;
    vertex.faceCollapseCount = 0;
    for (const SkgInfluence& i : in.influences) vertex.vectorInfluence.push_back({int(i.bone), i.weight});
    sub->setVertex(int(v), vertex);
  }
  int at = 0;
  for (const SkgPart& p : mesh.parts)
    for (const SkgFace& face : p.faces) {
      CalCoreSubmesh::Face cf;
      for (int k = 0; k < 3; ++k) cf.vertexId[k] = CalIndex(face.v[size_t(k)]);
      sub->setFace(at++, cf);
    }
  sub->setCoreMaterialThreadId(0);
  CalCoreMesh* coreMesh = new CalCoreMesh();
  coreMesh->addCoreSubmesh(sub);
  const int meshId = impl_->core.addCoreMesh(coreMesh);
  impl_->vertices = u32(mesh.vertices.size());

  for (i32 i = 0; i < actors; ++i) {
    CalModel* m = new CalModel(&impl_->core);
    impl_->models.push_back(m);
    if (!m->attachMesh(meshId)) return false;
    m->getPhysique()->setNormalization(false);  // ours leaves normals as the matrices make them
    impl_->out.emplace_back(size_t(impl_->vertices) * 6);
  }
  return true;
}

void Cal3DCrowd::PlayBlend(i32 actor, f32 blendSeconds) {
  CalMixer* mixer = impl_->models[size_t(actor)]->getMixer();
  mixer->blendCycle(0, 1.0f, 0.0f);
  mixer->blendCycle(1, 1.0f, blendSeconds);
}

void Cal3DCrowd::PlayAt(i32 actor, f32 seconds) {
  CalMixer* mixer = impl_->models[size_t(actor)]->getMixer();
  mixer->blendCycle(0, 1.0f, 0.0f);
  mixer->updateAnimation(0.0f);  // the cycle's weight and the mixer's length; its clock starts at the next step
  mixer->updateAnimation(seconds);
  mixer->updateSkeleton();
}

void Cal3DCrowd::Pose(i32 actor, f32 dt) {
  CalMixer* mixer = impl_->models[size_t(actor)]->getMixer();
  mixer->updateAnimation(dt);
  mixer->updateSkeleton();
}

void Cal3DCrowd::Skin(i32 actor, bool normals) {
  CalModel* m = impl_->models[size_t(actor)];
  CalSubmesh* sub = m->getVectorMesh()[0]->getSubmesh(0);
  f32* out = impl_->out[size_t(actor)].data();
  if (normals)
    m->getPhysique()->calculateVerticesAndNormals(sub, out);
  else
    m->getPhysique()->calculateVertices(sub, out);
}

const f32* Cal3DCrowd::Output(i32 actor) const { return impl_->out[size_t(actor)].data(); }

u32 Cal3DCrowd::VertexCount() const { return impl_ ? impl_->vertices : 0; }

std::string Cal3DCrowd::Version() const {
  return "Cal3D (library version " + std::to_string(Cal::LIBRARY_VERSION) + ")";
}

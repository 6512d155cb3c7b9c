// What bench_skin poses and skins: one skeleton, its clips and one weighted
// mesh, handed to our loader as a .SKG and to Cal3D as its core model.
#pragma once
#include "tests/fixtures/skin_writer.h"

#include <memory>
#include <string>
#include <vector>

struct Rig {
  std::string name, what;
  SkgFile file;
  u32 influences = 0;  // per vertex
};

// Per clip of the file, its entry's length in seconds (as our loader gives it).
using ClipSeconds = std::vector<f32>;

// A crowd of Cal3D models of one rig, each with its own mixer.
class Cal3DCrowd {
 public:
  Cal3DCrowd();
  ~Cal3DCrowd();
  bool Build(const SkgFile& file, const ClipSeconds& seconds, i32 actors);
  // Clip 0 at full weight, clip 1 fading in over blendSeconds.
  void PlayBlend(i32 actor, f32 blendSeconds);
  // Clip 0 alone at full weight, at the given time.
  void PlayAt(i32 actor, f32 seconds);
  // Animation step and skeleton (bone transforms): the pose.
  void Pose(i32 actor, f32 dt);
  // Positions (3 floats a vertex), or positions and normals (6).
  void Skin(i32 actor, bool normals);
  const f32* Output(i32 actor) const;
  u32 VertexCount() const;
  std::string Version() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

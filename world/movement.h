// The heroine's movement: the physics step of each world update, her
// movement and collision through a mesh level, and her contacts with the
// other actors.
//
// She is a box that turns with her yaw. Contacts with actors are put to the
// actors' handlers as questions (ignore, block, stand on, lift onto the top);
// level triangles are clipped against her box in up to twenty resolution
// passes that land her on floors, slide her off walls and bounce her off
// ceilings. The movement changes her velocity only through those responses.
#pragma once
#include "actors/actor.h"
#include "world/geom.h"
#include "world/physics.h"

struct LevelFace;

// What she stood on after the last physics step. gGroundFace is the space
// address of a LevelFace (sector levels: kGroundOnObject for some level
// object); gStandOnObject the space address of a LevelObject; 0 for none.
extern u32 gGroundFace;
extern u32 gStandOnObject;
extern ActorRecord* gStandOnActor;
constexpr u32 kGroundOnObject = 0xFFFFFFFFu;

// The movement of one step as both level kinds prepare it.
struct MoveSetup {
  Vec3 oldPos;
  Vec3 delta;   // velocity x G_TimePast
  Vec3 newPos;  // after the actor pass
  f32 moveLen;  // length of delta
  Vec3 dir;     // unit velocity, or zero
};

// The region both level kinds gather triangles from: the unrotated box
// along the path, widened by 10 in x and y; top is her top plus 10.
struct MoveQuery {
  f32 lowX, highX, lowY, highY, top;
};
MoveQuery Move_Query(const MoveSetup& move, const Box& box);
// Slides her off a wall: along the wall's horizontal normal by a fifth of
// the step, at least 2 units.
void Move_PushFromWall(Vec3* pos, const Vec3& normal, f32 moveLen);

// Sets boxPlanes and the box of the control block from her box and yaw,
// computes the step and runs the actor pass on it.
void MainActor_PrepareMove(ActorRecord* actor, MoveSetup* move);
// Moves her through the mesh level; always answers 1.
i32 MainActor_MoveMesh(ActorRecord* actor);
// Sector levels.
i32 MainActor_MoveSectors(ActorRecord* actor);

// Resolves her contacts with every other actor before the level is met.
// sweptBox is world space; newPos changes in place; dir is unit or zero.
void MainActor_CollideActors(const Box& sweptBox, Vec3* newPos, const Vec3& dir);

// Contact sides as the tests answer them.
enum : i32 { ContactTest_Side = 1, ContactTest_Above = 2, ContactTest_Below = 3 };

// heights: her top of the last step and her bottom, absolute z. Answer 1 on
// contact with under[1] the actor's underside (absolute z), depth and push
// (side contacts) and side.
i32 Contact_Cylinder(const ActorRecord* actor, const Vec3& newPos, const Vec3& dir, const f32 heights[2],
                     f32 under[2], f32* depth, Vec3* push, i32* side);
i32 Contact_Box(const ActorRecord* actor, const Vec3& newPos, const Vec3& dir, const f32 heights[2],
                f32 under[2], f32* depth, Vec3* push, i32* side);
// 1 when the box (relative to position, turned by angles) overlaps her box.
i32 Contact_BoxMainActor(const Box& box, const Rot3& angles, const Vec3& position);

// The matrix Rz(yaw) Ry(pitch) Rx(roll) for column vectors.
Mat3 Move_RotationMatrix(const Rot3& rot);

// current turned toward target by trunc(G_TimePast x rate) the short way,
// never past it and never more than maxLag behind it.
i32 Angle_TurnToward(i32 target, i32 current, i32 maxLag, f32 rate);

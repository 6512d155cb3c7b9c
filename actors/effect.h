// Particle effects.
#pragma once
#include "core/maths.h"

struct ActorRecord;

// The frame's pass over the effect instances: advanced, then drawn.
void Effects_UpdateDraw();

// Spawns an instance of the loaded effect template of that name (compared
// upper-case over 16 characters) at the placement; duration -1 keeps each
// node's own. Nothing happens when no template of that name is loaded.
void Effect_Spawn(const char* name, u32 flags, const Vec3* position, const Rot3* rotation,
                  f32 duration, ActorRecord* actor, u32 startTime);

// Loads the effect file of the (upper-cased) name when no template of that
// name is loaded: the level folder, then "DATA\EFFECTS\", then
// "DATA\BASEDATA\". Answers 1 when the template is there afterwards.
i32 Effect_LoadByName(const char* name);
// Removes the instances attached to the actor (mode 0: all of them).
void Effect_RemoveFromActor(ActorRecord* actor, i32 mode);
// Lets go of an actor being destroyed: no instance refers to it afterwards.
void Effects_DetachActor(const ActorRecord* actor);

// A cinematic's effects: the instances attached to an actor it hides are
// paused (their clocks held) until its end resumes them; its end also
// removes its bone followers and the instances it spawned.
void Effects_PauseActor(const ActorRecord* actor);
void Effects_ResumeActor(const ActorRecord* actor);
void Effects_CinematicEnd();
// Counts a cinematic marks before and after loading its files (templates,
// loaded names, definitions).
void Effects_Counts(i32* templates, i32* names, i32* defs);

// One 124-byte "EFFECTS LIST" record: loads the effect and spawns it.
void Effect_LoadLevelEffect(const u8* record);
void Effects_BindToActors();
void Effects_ResetAll();

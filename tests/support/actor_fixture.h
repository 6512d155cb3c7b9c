// Actors for tests: objects built in the script space and appended to
// gActorList, and a recording handler whose answers a test sets per actor.
#pragma once
#include "actors/actor.h"

#include <functional>
#include <vector>

struct RecordedMessage {
  ActorRecord* record;
  u32 message, a, b;
  Vec3 heroinePos;  // what b pointed at, for messages that pass a position
};

// Registered in the script handler's slot while a test runs.
struct ActorRecorder {
  std::vector<RecordedMessage> log;
  // Answer to a message; default 0.
  std::function<u32(ActorRecord*, u32 message, u32 a)> answer;
};
ActorRecorder& TestActors_Recorder();
// The recorded messages of one number, in order.
std::vector<RecordedMessage> TestActors_Sent(u32 message);

// A fresh actor list (freeing earlier test actors) with the recording handler.
void TestActors_Reset();
// An actor with the box (relative to position), bound to the recording
// handler; bones > 0 gives it a skinned state with that many bones.
ActorRecord* TestActors_Add(const char* name, const Vec3& position, const Box& box, i32 bones = 0);
// The bones of a record's skinned state, or null.
BoneState* TestActors_Bones(ActorRecord* record);

// The heroine as actor 0 (the list must be empty) with a fresh control block:
// size 1, dry, moveBox = box.
ActorRecord* TestActors_AddHeroine(const Vec3& position, const Box& box, i32 bones = 0);

// A text in the space, kept for the run (the text words of records).
u32 TestActors_Text(const char* text);

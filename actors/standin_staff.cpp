/*
 * Keeps the requested feet in call order in one shared list.
 */
#include "actors/standin_staff.h"

ActorRecord* gStaffLastHit = nullptr;

std::vector<i32>& StaffStandin_Footsteps() {
  static std::vector<i32> feet;
  return feet;
}

void Footstep_Spawn(i32 foot) { StaffStandin_Footsteps().push_back(foot); }

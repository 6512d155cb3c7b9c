// Stand-in until the staff hits and footsteps land: the footsteps the heroine
// asks for record themselves.
#pragma once
#include "actors/staff.h"

#include <vector>

std::vector<i32>& StaffStandin_Footsteps();

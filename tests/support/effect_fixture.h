// Effect templates for tests: simple .PFF files of our own, written to a
// scratch folder and loaded as the program loads them.
#pragma once
#include "actors/effect.h"
#include "tests/fixtures/pff_writer.h"

#include <string>
#include <vector>

// A fresh start: every effect table emptied.
void EffectTest_Reset();
// Loads the file as "<name>.PFF" (default: Fixture_PffSimple); true when it loaded.
bool EffectTest_Load(const std::string& name, const PffFile& file = Fixture_PffSimple());
// The live instances of that name, in spawn order.
std::vector<EffectInstance*> EffectTest_Instances(const char* name);
// The live particles of an instance (the children of its chain's nodes).
i32 EffectTest_Particles(const EffectInstance* instance);

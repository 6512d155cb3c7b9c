// The spell table as core and the level see it.
#pragma once
#include "core/containers.h"

// Fills the 27 spell records and reads the spell descriptions; once at start-up.
void SpellCast_Init();
// Clears the runtime words (active, locked, timer) of the 27 spell records.
void SpellCast_Reset();
// Runs the per-frame update of every active spell record that has one.
void SpellCast_UpdateActive();
// Frees the records' state buffers and the description text (shutdown).
void SpellCast_Free();
// The aiming-beam points, freed at level unload.
extern RecordArray gBeamPoints;

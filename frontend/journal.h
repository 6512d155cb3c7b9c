// The journal: quests, notes and quotes read once at start-up from
// "J_QUESTS.LST", "J_NOTES.LST" and "J_QUOTES.LST" (each entry a "#level_number"
// header and its lines), made known by scripts one at a time and shown on
// the journal page by kind and section (a section groups levels).
#pragma once
#include "core/containers.h"
#include "core/types.h"

#include <vector>

constexpr i32 kJournalKinds = 3;  // 0 quests, 1 notes, 2 quotes
constexpr i32 kJournalSections = 5;

struct JournalEntry {
  i32 section;    // 0..4, from the level
  i32 number;
  i32 level;      // 1..16
  i32 valid;
  i32 read;       // kept by snapshots; nothing sets it
  i32 lineCount;
  i32 firstLine;  // in the kind's line list
};

// The scroll positions and targets (lines), index kind x 5 + section; the
// first 120 bytes of the journal's snapshot block.
struct JournalPageState {
  f32 position[kJournalKinds * kJournalSections];
  f32 target[kJournalKinds * kJournalSections];
};
static_assert(sizeof(JournalPageState) == 120);

extern JournalPageState gJournalPage;
extern f32 gJournalScrollSpeed;  // lines a second
extern u32 gJournalScrollTime;   // gRealTimeMs of the last press

// The entries of a kind in file order, and a line of it (null for a blank
// line, or for a line outside the list).
const std::vector<JournalEntry>& Journal_Entries(i32 kind);
const char* Journal_Line(i32 kind, i32 line);
// The master indices of the known entries of a kind and section, in the
// order they became known.
const std::vector<i32>& Journal_Known(i32 kind, i32 section);

// Makes the entry (level, number) of a kind known; quests and notes light
// the journal's indicator the first time.
void Journal_Add(i32 kind, i32 level, i32 number);
// Forgets every known entry and the scroll positions (a new game).
void Journal_Reset();
// Snapshot block 20: the page state, then one 20-byte record per known entry;
// a block of another size leaves the journal as it was.
void Journal_SaveState(Blob* block);
void Journal_RestoreState(const Blob& block);
// Frees the lists and texts (shutdown).
void Journal_Free();

// The journal's lists, known entries and snapshot block, and the journal
// page: the known entries of one kind and section over a scrolling
// background, an ornament between entries, three kind tabs drawn as text.
#include "frontend/journal.h"

#include "actors/group.h"
#include "core/config.h"
#include "core/file.h"
#include "core/input.h"
#include "core/log.h"
#include "core/space.h"
#include "core/str.h"
#include "core/timer.h"
#include "frontend/menu.h"
#include "render/font.h"
#include "render/poly.h"
#include "render/render.h"
#include "render/view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Parses three text lists into entries, records which are known and draws the known ones as a
// scrolling page. Journal_LoadLists fills each Kind; Journal_Add and Journal_RestoreState then put
// entry indices into its known lists, and the page walks these in the order they were added.
// Position and target are kept per kind and section in gJournalPage, measured in text lines.
// JournalPage_Scroll moves the target and JournalPage_Draw brings the position after it, so both
// must count lines and gaps alike.
JournalPageState gJournalPage{};
// In lines per second. It goes back to 10 on a fresh key press and rises while the key stays down.
f32 gJournalScrollSpeed = 10.0f;
// The real-time clock at the last fresh press; the repeat delay and the acceleration are measured
// from it.
u32 gJournalScrollTime = 0;

namespace {

// The order is the kind's number, which also picks the tab name and the page index and is written
// into snapshots.
constexpr const char* kFiles[kJournalKinds] = {"DATA\\BASEDATA\\J_QUESTS.LST", "DATA\\BASEDATA\\J_NOTES.LST",
                                               "DATA\\BASEDATA\\J_QUOTES.LST"};
constexpr const char* kTabNames[kJournalKinds] = {"Quests", "Notes", "Quotes"};
constexpr i32 kEntryGap = 3;     // empty lines between entries
constexpr i32 kLinesShown = 16;  // a line further down ends the walk
constexpr u32 kBlack = 0xFF000000u;
constexpr i32 kNoLine = -1;

struct Kind {
  bool loaded = false;          // the file was read: the page draws
  std::string text;             // the file's bytes, lines ended in place
  // Offsets serve instead of pointers, so they stay valid if the Kind and its string move in
  // memory.
  std::vector<i32> lines;       // offsets into text, kNoLine for a blank line
  // The known lists and the snapshots refer to entries by position here, so the order must not
  // change after the parse.
  std::vector<JournalEntry> entries;
  std::vector<i32> known[kJournalSections];
};
Kind gKinds[kJournalKinds];

// Spaces alone make a blank line; a tab counts as text.
bool Blank(const char* line) {
  while (*line == ' ') ++line;
  return *line == 0;
}

// The entry being built takes the pending lines without the blank marks at
// either end; an entry without a line is not kept (the next header reuses it).
void Finish(Kind& k, JournalEntry& building, std::vector<i32>& pending) {
  // Level 0 means no entry is open, since ReadHeader limits a real level to at least 1.
  if (building.level == 0) return;
  auto first = std::find_if(pending.begin(), pending.end(), [](i32 l) { return l != kNoLine; });
  // base() of the reverse search is one past the last text line. Pending marks of blank, 10,
  // blank, 25, blank keep the middle three, inner blank included; when every mark is blank, first
  // is not below last and nothing is stored.
  auto last = std::find_if(pending.rbegin(), pending.rend(), [](i32 l) { return l != kNoLine; }).base();
  if (first < last) {
    building.firstLine = i32(k.lines.size());
    building.lineCount = i32(last - first);
    k.lines.insert(k.lines.end(), first, last);
    k.entries.push_back(building);
  }
  pending.clear();
  building = JournalEntry{};
}

void ReadHeader(const char* line, JournalEntry& building) {
  const char* under = std::strchr(line, '_');
  if (!under) return;
  // Parse calls this for lines that contain '#', so the search cannot give null. "#6_12" is level
  // 6, number 12, and level 6 belongs to section 2.
  const i32 level = std::clamp(Str_ToInt(std::strchr(line, '#') + 1), 1, 16);
  building = JournalEntry{Journal_SectionOfLevel(level), Str_ToInt(under + 1), level, 1, 0, 0, 0};
}

void Parse(Kind& k) {
  std::vector<i32> pending;
  JournalEntry building{};
  char* text = k.text.data();
  const size_t end = k.text.size();
  for (size_t at = 0; at < end;) {
    char* line = text + at;
    // A carriage return ends a line; a line feed is skipped when it follows one but does not end a
    // line by itself.
    const size_t cr = k.text.find('\r', at);
    const size_t stop = cr == std::string::npos ? end : cr;
    text[stop] = 0;  // the text keeps one byte past its end for this
    at = stop + 1;
    if (at < end && text[at] == '\n') ++at;
    if (Blank(line)) {
      pending.push_back(kNoLine);
    } else if (std::strchr(line, '#')) {
      // The collected lines belong to the entry above this header, so it is stored before the
      // header replaces it.
      Finish(k, building, pending);
      ReadHeader(line, building);
    } else {
      pending.push_back(i32(line - text));
    }
  }
  // The last entry has no header after it to close it.
  Finish(k, building, pending);
}

Kind* KindAt(i32 kind) { return kind >= 0 && kind < kJournalKinds ? &gKinds[kind] : nullptr; }

// Kept in range because the result indexes gKinds, the known lists and the page arrays directly.
i32 ShownKind() { return std::clamp(gInterfaceState.journalType, 0, kJournalKinds - 1); }
i32 ShownSection() { return std::clamp(gInterfaceState.journalSection, 0, kJournalSections - 1); }
i32 PageIndex() { return ShownKind() * kJournalSections + ShownSection(); }

// Known entries of an index, added once.
void MakeKnown(Kind& k, i32 index) {
  // The section comes from the entry itself, so an entry is listed on its own page whatever the
  // caller was showing. The index must be valid.
  std::vector<i32>& list = k.known[k.entries[size_t(index)].section];
  if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

void KeepFinite(f32& v) {
  if (!std::isfinite(v)) v = 0.0f;
}

// Standard placement of a model at a camera-space offset.
void DrawPlaced(const Model* m, const Vec3& offset) {
  if (!m) return;
  Vec3 position;
  Rot3 rotation;
  Interface_Place(offset, &position, &rotation);
  Model_Draw(m, 0, &position, &rotation);
}

const Model* EntryModel(const GroupRecord* g, i32 n) {
  const AnimEntry* e = g && n < i32(g->entryCount) ? Group_Entry(g, n) : nullptr;
  return e ? Space_Ptr<Model>(e->model) : nullptr;
}

}  // namespace

// Levels 1, 5, 9 and 13 share section 0; the three levels after each of them form sections 1 to 4.
// Element 0 is not reached, because the level is limited to 1..16.
i32 Journal_SectionOfLevel(i32 level) {
  static constexpr i32 kSections[17] = {0, 0, 1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0, 4, 4, 4};
  return kSections[std::clamp(level, 1, 16)];
}

const std::vector<JournalEntry>& Journal_Entries(i32 kind) {
  // An empty list with static lifetime, so the returned reference stays valid for a bad kind too.
  static const std::vector<JournalEntry> kNone;
  const Kind* k = KindAt(kind);
  return k ? k->entries : kNone;
}

// Null stands for a blank line as well as for a bad number; the page draws nothing for it but
// still counts the line.
const char* Journal_Line(i32 kind, i32 line) {
  const Kind* k = KindAt(kind);
  if (!k || line < 0 || size_t(line) >= k->lines.size() || k->lines[size_t(line)] == kNoLine) return nullptr;
  return k->text.data() + k->lines[size_t(line)];
}

const std::vector<i32>& Journal_Known(i32 kind, i32 section) {
  static const std::vector<i32> kNone;
  const Kind* k = KindAt(kind);
  return k && section >= 0 && section < kJournalSections ? k->known[section] : kNone;
}

void Journal_Free() {
  for (Kind& k : gKinds) k = Kind{};
  gJournalPage = {};
}

void Journal_LoadLists() {
  // Clearing first means that a missing file leaves its kind empty and not loaded, with nothing
  // left from an earlier read.
  Journal_Free();
  for (i32 kind = 0; kind < kJournalKinds; ++kind) {
    u32 size = 0;
    u8* bytes = File_ReadAll(File_PreferInstallPath(kFiles[kind]), &size);
    if (!bytes || size == 0) {
      Log_Add3("Journal list ", kFiles[kind], " is missing or empty: no entries");
      std::free(bytes);
      continue;
    }
    Kind& k = gKinds[kind];
    k.loaded = true;
    k.text.assign(reinterpret_cast<const char*>(bytes), size);
    // Gives the last line an ending even when the file has none.
    k.text += "\r\n";
    std::free(bytes);
    Parse(k);
  }
}

// The first entry with this level and number is taken. An unknown pair, or an entry already known,
// changes nothing and raises no news.
void Journal_Add(i32 kind, i32 level, i32 number) {
  Kind* k = KindAt(kind);
  if (!k) return;
  for (size_t i = 0; i < k->entries.size(); ++i) {
    const JournalEntry& e = k->entries[i];
    if (e.level != level || e.number != number) continue;
    std::vector<i32>& list = k->known[e.section];
    if (std::find(list.begin(), list.end(), i32(i)) != list.end()) return;
    list.push_back(i32(i));
    // Kind 2, the quotes, is added silently; the other kinds set the news mark and start the
    // journal's indicator.
    if (kind != 2) {
      gInterfaceState.newsPending = 1;
      gInterfaceState.indicatorLights |= 1u << kMenuPageJournal;
      gInterfaceState.indicatorTimersMs[kMenuPageJournal] = kIndicatorBlinkMs;
    }
    return;
  }
}

// Forgets what is known and where the pages stood; the parsed lists stay, so no reload is needed.
void Journal_Reset() {
  for (Kind& k : gKinds)
    for (std::vector<i32>& list : k.known) list.clear();
  gJournalPage = {};
}

namespace {

// One record per known entry in the block.
struct KnownRecord {
  u32 index, section, number, kind, read;
};
static_assert(sizeof(KnownRecord) == 20);

}  // namespace

// The block holds the page state first and then 20 bytes for each known entry, by kind, section
// and order of adding. count covers the records alone: three known entries make sizeof
// gJournalPage + 60 bytes.
void Journal_SaveState(Blob* block) {
  *block = Blob{};
  std::vector<u8> bytes(sizeof gJournalPage);
  std::memcpy(bytes.data(), &gJournalPage, sizeof gJournalPage);
  u32 count = 0;
  for (u32 kind = 0; kind < kJournalKinds; ++kind)
    for (u32 section = 0; section < kJournalSections; ++section)
      for (i32 index : gKinds[kind].known[section]) {
        const JournalEntry& e = gKinds[kind].entries[size_t(index)];
        const KnownRecord r{u32(index), section, u32(e.number), kind, u32(e.read)};
        const u8* p = reinterpret_cast<const u8*>(&r);
        bytes.insert(bytes.end(), p, p + sizeof r);
        ++count;
      }
  BlobFromBytes(block, bytes.data(), u32(bytes.size()));
  // A block that received no bytes must not claim any records.
  block->count = block->byteSize ? count : 0;
}

void Journal_RestoreState(const Blob& block) {
  const u32 size = block.byteSize;
  // The length has to match exactly before any state is touched, so a bad block leaves the journal
  // as it was. The size test comes first so the subtraction cannot wrap, and 64 bits keep count
  // times 20 from overflowing.
  if (size < sizeof gJournalPage || u64(size) - sizeof gJournalPage != u64(block.count) * sizeof(KnownRecord)) return;
  const u8* bytes = static_cast<const u8*>(Space_Span(block.data.a, size));
  if (!bytes) return;
  std::memcpy(&gJournalPage, bytes, sizeof gJournalPage);
  for (f32& v : gJournalPage.position) KeepFinite(v);
  for (f32& v : gJournalPage.target) KeepFinite(v);
  for (Kind& k : gKinds) {
    // The block carries read marks for known entries alone, so the others have to be cleared here.
    for (JournalEntry& e : k.entries) e.read = 0;
    for (std::vector<i32>& list : k.known) list.clear();
  }
  for (u32 i = 0; i < block.count; ++i) {
    KnownRecord r;
    // Copied out because the record's place in the byte block need not be aligned for its type.
    std::memcpy(&r, bytes + sizeof gJournalPage + i * sizeof r, sizeof r);
    if (r.kind >= u32(kJournalKinds) || r.section >= u32(kJournalSections)) continue;
    Kind& k = gKinds[r.kind];
    auto same = [&](const JournalEntry& e) { return e.number == i32(r.number) && e.section == i32(r.section); };
    i32 index = -1;
    // The stored index is trusted when the entry there still has the same number and section. If
    // the list has changed, the first entry that matches both is used, and a record without a
    // match is dropped.
    if (r.index < k.entries.size() && same(k.entries[r.index])) {
      index = i32(r.index);
    } else {
      auto it = std::find_if(k.entries.begin(), k.entries.end(), same);
      if (it == k.entries.end()) continue;
      index = i32(it - k.entries.begin());
    }
    k.entries[size_t(index)].read = i32(r.read);
    MakeKnown(k, index);
  }
}

// ---- The page --------------------------------------------------------------

void JournalPage_Input(i32 slot) {
  InterfaceState& s = gInterfaceState;
  if (G_Debug_Mode && Mouse_InRect(0.0075f, 0.793333f, 0.0825f, 0.895f) && Menu_Clicked()) {
    Kind& k = gKinds[ShownKind()];
    for (size_t i = 0; i < k.entries.size(); ++i) MakeKnown(k, i32(i));
  }
  // Cleared on each call so that a tab does not stay enlarged after the pointer leaves it.
  s.journalHoverTab = -1;
  if (slot >= 4 && slot <= 8 && slot - 4 != s.journalSection && Menu_Clicked()) {
    Menu_UseClick();
    // The old section's slot is released before journalSection changes, because its number is
    // derived from the old value: section 2 is slot 6.
    MenuSlot_SetState(s.journalSection + 4, 3);
    MenuSlot_SetState(slot, 1);
    s.journalSection = slot - 4;
  } else if (slot >= 1 && slot <= 3) {
    s.journalHoverTab = slot - 1;
    if (Menu_Clicked()) {
      Menu_UseClick();
      s.journalType = slot - 1;
    }
  }
}

// A positive direction moves toward the top. Flag 0x1000000 marks a fresh press, which restarts
// the clock and the speed; flag 1 jumps between entries instead of moving by a line.
void JournalPage_Scroll(i32 direction, i32 flags) {
  if (flags & 0x1000000) {
    gJournalScrollTime = gRealTimeMs;
    gJournalScrollSpeed = 10.0f;
  }
  const i32 page = PageIndex();
  f32& target = gJournalPage.target[page];
  // While the page is still more than one frame's movement from its target, further requests are
  // ignored, so held keys do not pile up distance.
  if (std::fabs(gJournalPage.position[page] - target) > gJournalScrollSpeed * f32(gRealFrameMs) * 0.001f) return;
  const u32 elapsed = gRealTimeMs - gJournalScrollTime;
  // A fresh press has 0 elapsed and acts at once; a held key then waits until 250 ms before it
  // repeats.
  if (elapsed > 0 && elapsed < 250) return;
  // The speed stays at 10 until 800 ms, is 20 at 1600 ms and reaches the limit of 40 at 3200 ms.
  const f32 speed = std::min(f32(elapsed) * 0.0125f, 40.0f);
  if (speed > gJournalScrollSpeed) gJournalScrollSpeed = speed;
  const Kind& k = gKinds[ShownKind()];
  const i32 t = i32(target);
  i32 before = 0, after = -1, total = 0, start = 0;
  // Finds the nearest entry starts above and below the target. Entries of 4 and 6 lines start at 0
  // and 7 and give a total of 13, without a gap after the last; from target 7, up leads to 0 and
  // down finds no later start, so the target stays.
  for (i32 index : k.known[ShownSection()]) {
    if (start < t) before = start;
    if (start > t && after < 0) after = start;
    total = start + k.entries[size_t(index)].lineCount;
    start = total + kEntryGap;
  }
  if (flags & 1) {
    gJournalScrollSpeed = 40.0f;
    if (direction > 0) target = f32(before);
    else if (after >= 0) target = f32(after);
  } else {
    target -= f32(direction);
  }
  // With nothing known the total is 0, which holds the page at the top.
  target = std::clamp(target, 0.0f, f32(total));
}

void JournalPage_Draw() {
  const InputAction& forward = InputActions[ACTION_MOVE_FORWARD];
  const InputAction& backward = InputActions[ACTION_MOVE_BACKWARD];
  if (Input_Pressed(forward)) JournalPage_Scroll(1, 0x1000000);
  else if (Input_Held(forward) || gMenuUp) JournalPage_Scroll(1, 0);
  if (Input_Pressed(backward)) JournalPage_Scroll(-1, 0x1000000);
  if (Input_Held(backward) || gMenuDown) JournalPage_Scroll(-1, 0);
  // The strafe keys jump by whole entries: left to the previous one, right to the next.
  if (Input_Pressed(InputActions[ACTION_STRAFE_LEFT])) JournalPage_Scroll(1, 0x1000001);
  if (Input_Pressed(InputActions[ACTION_STRAFE_RIGHT])) JournalPage_Scroll(-1, 0x1000001);

  R_ColorCombine(kCombineTexture);
  R_AlphaCombine(kCombineTexture);
  R_BlendMode(kBlendAlpha);
  const i32 page = PageIndex();
  f32& position = gJournalPage.position[page];
  KeepFinite(position);
  KeepFinite(gJournalPage.target[page]);
  const f32 target = gJournalPage.target[page];
  const f32 step = gJournalScrollSpeed * f32(gRealFrameMs) * 0.001f;
  // Limited by the target on either side, so the position lands on it exactly and does not
  // overshoot.
  position = position < target ? std::min(position + step, target) : std::max(position - step, target);

  const Kind& k = gKinds[ShownKind()];
  // Leaves before the clip rectangle is changed, so there is nothing to put back on this path.
  if (!k.loaded) return;
  const f32 clipTop = gClipRect.y0;
  // Cuts off text that scrolls up into the page's header: with a bottom edge of 480 the top
  // becomes 105. The old value is restored after the walk, which has no return in between.
  gClipRect.y0 = 0.21875f * gClipRect.y1;

  const MenuSlot* slot = MenuSlot_At(1);
  const GroupRecord* g = slot ? Group_At(slot->group) : nullptr;
  if (g && g->kind != GroupKind_Vertex) g = nullptr;
  // Five copies 124.1 units apart, shifted by the remainder of the scroll, look like an endless
  // background. At position 5 the shift is 132 - 124.1 = 7.9 units.
  if (const Model* back = EntryModel(g, 0))
    for (i32 i = 0; i < 5; ++i)
      DrawPlaced(back, {420.0f, 0.0f, 115.0f + std::fmod(position * 26.4f, 124.1f) - 124.1f * f32(i)});
  const Model* separator = g && g->entryCount > 2 ? EntryModel(g, 2) : nullptr;

  R_AlphaCombine(kCombineTextureVertex);
  const f32 scale = 20.0f * gScreenScaleX;
  // Counts lines from the top of the list, gaps and undrawn lines included. It must advance as the
  // sums in JournalPage_Scroll do, or a jump would not bring an entry's first line to the top.
  i32 n = 0;
  bool done = false;
  for (i32 index : k.known[ShownSection()]) {
    const JournalEntry& e = k.entries[size_t(index)];
    for (i32 j = 0; j < e.lineCount && !done; ++j, ++n) {
      const f32 y = f32(n) - position;
      // A line up to one row above the top is still drawn, so it slides out under the clip edge
      // instead of vanishing.
      if (y >= -1.0f) {
        // The line step uses the horizontal scale because the font size does too; with the
        // vertical scale, lines would spread or overlap on screens that are not 4:3.
        const f32 py = 115.0f * gScreenScaleY + y * 20.0f * gScreenScaleX;
        if (const char* line = Journal_Line(ShownKind(), e.firstLine + j))
          Font_DrawTextBlend(line, 70.0f * gScreenScaleX, py, scale, kBlack);
        if (j == 0 && G_Debug_Mode) {
          char label[48];
          std::snprintf(label, sizeof label, "Level %2d   Number %3d", e.level, e.number);
          Font_DrawTextBlend(label, 70.0f * gScreenScaleX, py - 15.0f * gScreenScaleY, scale, 0x8FFFFFFFu);
        }
      }
      done = y > f32(kLinesShown);
    }
    if (done) break;
    // n now stands on the first gap line after the entry, so the ornament is placed within the gap
    // and tested against the visible range on its own.
    const f32 y = f32(n) - position;
    if (separator && y >= -3.0f && y < f32(kLinesShown)) {
      R_ColorCombine(kCombineTexture);
      // This model is 500 units away, so a line of scroll takes 31.1905 units here against 26.4
      // for the background at 420.
      DrawPlaced(separator, {500.0f, 0.0f, 130.0f - (y - 1.0f) * 31.1905f});
      R_AlphaCombine(kCombineTexture);
      R_ColorCombine(kCombineTexture);
      R_BlendMode(kBlendAlpha);
    }
    n += kEntryGap;
  }
  gClipRect.y0 = clipTop;
}

void JournalPage_DrawTabs() {
  R_ColorCombine(kCombineTextureVertex);
  R_AlphaCombine(kCombineTextureVertex);
  R_BlendMode(kBlendAlpha);
  gCurrentFontIndex = 1;
  constexpr f32 kX[kJournalKinds] = {132.0f, 319.0f, 506.0f}, kY[kJournalKinds] = {59.0f, 62.0f, 59.0f};
  for (i32 t = 0; t < kJournalKinds; ++t) {
    // The tab under the pointer is drawn slightly larger and the chosen kind brighter, so a tab
    // can show both at once.
    const f32 size = t == gInterfaceState.journalHoverTab ? 32.0f : 30.0f;
    const u32 colour = t == gInterfaceState.journalType ? 0xFFFFFF00u : 0xFF9F9F00u;
    Font_DrawTextShadow(kTabNames[t], kX[t], kY[t], size, 1.0f, kBlack, colour);
  }
  // The font index is shared by all text drawing, so it is put back for whatever draws next.
  gCurrentFontIndex = 0;
}

// "DATA\BASEDATA\SPELLS.LST": read and cut into the spell descriptions as
// start-up does, then every description read as the spell book shows it.
#include "actors/spellcast.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool started = (SpellCast_Init(), true);
  (void)started;
  FuzzBlockCheck check;
  PlatFs_SetMemoryFile("DATA\\BASEDATA\\SPELLS.LST", data, size);
  SpellCast_Init();
  volatile u32 sum = 0;
  for (i32 i = 0; i < kSpellCount; ++i) {
    u32 len = 0;
    const SpellRecord* r = SpellCast_Record(i);
    if (const char* s = r && r->description ? Space_Str(r->description, 0xFFFFFFFFu, &len) : nullptr)
      for (u32 k = 0; k < len; ++k) sum = sum + u8(s[k]);
  }
  SpellCast_Free();
  PlatFs_ClearMemoryFiles();
  return 0;
}

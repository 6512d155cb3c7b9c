// Bitmap font containers: loaded on the grid or by the glyph scan (the first
// byte chooses), then a text measured and drawn through the recording back
// end; the font and its material go again.
#include "fuzz/support/fuzz_support.h"
#include "platform/fs.h"
#include "render/font.h"
#include "render/material.h"
#include "tests/support/recording_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static bool ready = false;
  if (!ready) {
    ready = true;
    RecBackend_Install();
    Materials_Init();
  }
  FuzzBlockCheck check;
  if (size < 1) return 0;
  PlatFs_SetMemoryFile("FUZZ.GRP", data + 1, size - 1);
  const i32 keep = Materials_Count();
  if (data[0] & 1)
    Font_Load("FUZZ.GRP", 32, 16, 6, 12.0f, 16.0f, 0.4f);
  else
    Font_Load("FUZZ.GRP", 33, 8, 8, -1.0f, 32.0f, 0.35f);
  if (gFontCount > 0) {
    gCurrentFontIndex = 0;
    gCurrentFont = &gFonts[0];
    Font_TextWidth("The quick brown fox ~ \x7f\x80\xff");
    Font_DrawText("Hello, world! \x01\xfe", 10, 20, 16, 0xFFFFFFFF);
    Font_DrawTextCentered("Centred", 320, 240, 24, 0x80FF00FF);
  }
  Font_FreeAll();
  Materials_Truncate(keep);
  RecBackend_Clear();
  PlatFs_ClearMemoryFiles();
  return 0;
}

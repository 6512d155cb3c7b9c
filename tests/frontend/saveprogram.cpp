// The whole program on the demo data, driven by synthetic keys and mouse: a
// new game, the in-game menu's "Save/Load", a click on Save writes a
// numbered save, which the page lists and shows with the thumbnail of the
// last game frame; back in the game the heroine walks away, and Enter on the
// page loads the save: she stands where she was saved.
#include "actors/actor.h"
#include "core/lzh.h"
#include "core/space.h"
#include "frontend/menu.h"
#include "frontend/saveload.h"
#include "render/material.h"
#include "render/render.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/demo_data.h"
#include "tests/support/program_driver.h"
#include "world/level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

constexpr i32 kW = 320, kH = 240;
constexpr i32 kEnterKey = 28, kEscKey = 1, kDownKey = 0xD0, kForwardKey = 17;

// The Save/Load item of the in-game menu: Continue, Restart Level, New Game,
// Save/Load.
PassScript& OpenSavePage(PassScript& s) {
  s.Tap(kEscKey).WaitRealMs(300);
  for (int i = 0; i < 3; ++i) s.Tap(kDownKey).Wait(2);
  return s.Tap(kEnterKey).Until([] { return gSavePageReady != 0; }).WaitRealMs(100);
}

// Mean green of a picture's upper and lower halves, 5-6-5 pixels.
struct Halves {
  f64 top = 0, bottom = 0;
};
Halves HalvesOf(const std::vector<u16>& px, i32 w, i32 x0, i32 y0, i32 x1, i32 y1) {
  Halves out;
  f64 n = 0;
  for (i32 y = y0; y < y1; ++y)
    for (i32 x = x0; x < x1; ++x) {
      const f64 g = f64((px[size_t(y) * size_t(w) + size_t(x)] >> 5) & 63);
      (y < (y0 + y1) / 2 ? out.top : out.bottom) += g;
      n += 0.5;
    }
  out.top /= n;
  out.bottom /= n;
  return out;
}

TEST(SaveProgram, ASaveMadeOnThePageIsListedWithItsThumbnailAndLoadsBack) {
  DemoProgram demo;  // 320 x 240; Run starts a new game from the title menu
  ASSERT_TRUE(DemoData_Write(demo.start.Path()));  // with the interface art and fonts

  std::vector<u16> grabbed, page(size_t(kW) * kH), thumbnail;
  Vec3 saved{}, walked{}, loaded{};
  i32 listed = -1, number = -1;
  u32 thumbnailSize = 0;
  bool preview = false, enabled = false;
  PassScript script(20000);
  script.Until(ProgramDriver_Playing)
      .WaitGameMs(1500)
      // The last game frame grabbed as the menu will grab it.
      .Do([] { gSkipPresentOnce = 1; })
      .Wait(1)
      .Do([&] {
        grabbed.resize(256 * 256);
        SaveThumbnail_Capture(grabbed.data(), 256, 256);
      });
  OpenSavePage(script)
      .Do([&] { enabled = gSaveButtonEnabled != 0; })
      .Point(135.0f / 640.0f, 177.0f / 480.0f)  // the Save button
      .Wait(1)
      .Click()
      .WaitRealMs(200)
      .Do([] { gSkipPresentOnce = 1; })
      .Wait(1)
      .Do([&] {
        R_ReadScreen(0, 0, kW, kH, kW * 2, page.data());
        saved = gMainActor->position;  // the world stands still while the menu is open
        listed = gSaveList.count;
        const SaveListEntry* e = SaveList_Selected();
        number = e ? e->number : -1;
        thumbnailSize = e ? e->header.thumbnailSize : 0;
        preview = gSavePreviewReady && gSavePreviewMaterial >= 0;
        if (const Material* m = preview ? Materials_Get(gSavePreviewMaterial) : nullptr) {
          const u16* p = static_cast<const u16*>(Space_Span(m->pixels.a, 0x20000));
          if (p) thumbnail.assign(p, p + 256 * 256);
        }
      })
      .Tap(kEscKey)  // back to the menu's list
      .Wait(2)
      .Tap(kEscKey)  // and into the game
      .Until(ProgramDriver_Playing)
      .HoldGameMs(kForwardKey, 800)
      .WaitGameMs(200)
      .Do([&] { walked = gMainActor->position; });
  OpenSavePage(script)
      .Tap(kEnterKey)
      .Until(ProgramDriver_Playing)
      .WaitGameMs(100)
      .Do([&] { loaded = gMainActor->position; });
  EXPECT_EQ(demo.Run(script), 0);

  EXPECT_TRUE(enabled) << "a running game may be saved";
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(number, 0) << "the first save of an empty folder";
  EXPECT_FALSE(Fixture_ReadFile(demo.start / "Save/Save0000.sav").empty());
  EXPECT_GT(thumbnailSize, 0u);
  ASSERT_TRUE(preview) << "the page shows the selected save's picture";
  ASSERT_EQ(thumbnail.size(), 256u * 256u);
  EXPECT_GT(std::set<u16>(thumbnail.begin(), thumbnail.end()).size(), 16u) << "a picture of the game";
  // The thumbnail is the picture grabbed from the last game frame, and the
  // page shows it upright in its box (225, 67)-(413, 208).
  const Halves game = HalvesOf(grabbed, 256, 0, 0, 256, 256);
  const Halves stored = HalvesOf(thumbnail, 256, 0, 0, 256, 256);
  const Halves shown = HalvesOf(page, kW, 225 * kW / 640 + 2, 67 * kH / 480 + 2, 413 * kW / 640 - 2,
                                208 * kH / 480 - 2);
  ASSERT_GT(std::fabs(game.top - game.bottom), 4.0) << "the picture's halves differ";
  EXPECT_NEAR(stored.top, game.top, 1.0);
  EXPECT_NEAR(stored.bottom, game.bottom, 1.0);
  EXPECT_NEAR(shown.top, game.top, 2.0);
  EXPECT_NEAR(shown.bottom, game.bottom, 2.0);

  EXPECT_GT(std::hypot(walked.x - saved.x, walked.y - saved.y), 50.0f) << "she walked away";
  EXPECT_NEAR(loaded.x, saved.x, 0.5f) << "the load put her back";
  EXPECT_NEAR(loaded.y, saved.y, 0.5f);
}

}  // namespace

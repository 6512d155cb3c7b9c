// The Glide back end's fog law on an open board: a law word and two
// parameter words (any bits: NaN, infinities, denormals) fill the fog table
// that the board is given, as R_FogInit does from the scripts' fog settings
// or a restored render state.
#include "core/config.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/softgpu_board.h"
#include "render/glide/glide.h"

#include <bit>

namespace {

bool OpenBoard() {
  Board_Configure(Board_DefaultConfig());
  VideoSettingsBlock s{};
  s.screenX = 640;
  s.screenY = 480;
  s.refresh = 60;
  return Glide_Init(nullptr, &s) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz_Setup();
  static const bool open = OpenBoard();
  if (!open) return 0;
  // Laws 0-2 and a few others, which leave the table as it was.
  const i32 law = i32(Fuzz_Word(data, size, 0) % 5);
  const f32 params[2] = {std::bit_cast<f32>(Fuzz_Word(data, size, 4)), std::bit_cast<f32>(Fuzz_Word(data, size, 8))};
  Glide_FogInit(law, params);
  return 0;
}

// MPEG audio headers and streams: the frame walk that sizes the PCM, and the
// data played as a streamed sample of its first header's format.
#include "audio/soundfile.h"
#include "core/space.h"
#include "fuzz/sound_common.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  if (size < 4 || size > 1 << 20) return 0;
  FuzzSound_Start();
  Mp3_PcmSize(data, u32(size));
  Mp3Frame frame;
  if (!Mp3_DecodeHeader(u32(data[0]) << 24 | u32(data[1]) << 16 | u32(data[2]) << 8 | data[3], &frame)) return 0;
  const u32 block = Space_Alloc(u32(size));
  std::memcpy(Space_Span(block, u32(size)), data, size);
  SoundSample s{};
  s.dataSize = u32(size);
  s.channel = -1;
  s.loop = frame.padding;
  s.formatCode = Mp3_FormatCode(frame);
  s.data = Addr32<u8>(block);
  const i32 index = RecordArray_Append(&gSoundList2D, &s);
  SND_Play(index, s.loop);
  FuzzSound_Run(4);
  SND_Stop(index);
  RecordArray_RemoveAt(&gSoundList2D, index);
  Space_Free(block);
  return 0;
}

// The mixer against its null sink: gains, rates, 3-D placement, cursors.
#include "platform/mixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Opens the mixer on the null sink, so the tests pull the sound themselves with Render. The sink
// is chosen before the mixer opens, and goes back to SDL only after it has closed.
struct Mixer : ::testing::Test {
  void SetUp() override {
    PlatMixer_SetSink(PLAT_SINK_NULL);
    ASSERT_TRUE(PlatMixer_Open());
  }
  void TearDown() override {
    PlatMixer_Close();
    PlatMixer_SetSink(PLAT_SINK_SDL);
  }
  // Answers interleaved stereo: frame n has its left value at [2n] and its right value at [2n +
  // 1].
  static std::vector<i16> Render(u32 frames) {
    std::vector<i16> out(frames * 2);
    PlatMixer_Render(out.data(), frames);
    return out;
  }
  // A 16-bit mono buffer holding the values in order.
  static PlatSoundBuffer* Mono16(const std::vector<i16>& v, u32 rate = 44100, u32 flags = 0) {
    // The layout is rate, channels, bits. Sizes here are in bytes, twice the number of values.
    PlatSoundBuffer* b = PlatSound_Create({rate, 1, 16}, u32(v.size() * 2), flags);
    u8* p = nullptr;
    EXPECT_TRUE(PlatSound_Lock(b, 0, u32(v.size() * 2), &p));
    std::memcpy(p, v.data(), v.size() * 2);
    PlatSound_Unlock(b);
    return b;
  }
};

}  // namespace

// The gain is 10^(volume / 2000): -600 gives 0.5012, so 10000 plays as 5012, and -2000 gives 0.1,
// so 1000. At -10000 and below nothing is left, and a volume above 0 is held at 0, with no boost.
TEST_F(Mixer, VolumeIsHundredthsOfADecibel) {
  struct Case {
    i32 volume;
    i16 expected;
  } cases[] = {{0, 10000}, {-600, 5012}, {-2000, 1000}, {-10000, 0}, {-20000, 0}, {500, 10000}};
  for (const Case& c : cases) {
    PlatSoundBuffer* b = Mono16(std::vector<i16>(64, 10000));
    PlatSound_SetVolume(b, c.volume);
    ASSERT_TRUE(PlatSound_Play(b, true));
    const std::vector<i16> out = Render(8);
    EXPECT_NEAR(out[0], c.expected, 1) << c.volume;
    EXPECT_EQ(out[0], out[1]) << "a 2-D mono buffer plays in both ears";
    PlatSound_Release(b);
  }
}

// Output runs at 44100 Hz, so a 22050 Hz frame is simply heard twice, without blending into the
// next. Four frames fill eight output frames, and the last two of the ten are silent.
TEST_F(Mixer, Rate22050IsDoubledAnd8BitIsCentredOn128) {
  PlatSoundBuffer* b = Mono16({100, 200, 300, 400}, 22050);
  PlatSound_Play(b, false);
  const std::vector<i16> out = Render(10);
  const i16 left[10] = {100, 100, 200, 200, 300, 300, 400, 400, 0, 0};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[2 * i], left[i]) << i;
  EXPECT_EQ(PlatSound_Status(b), 0u) << "a buffer played once stops at its end";

  // Two channels of one byte each, so the four bytes are two frames.
  PlatSoundBuffer* eight = PlatSound_Create({44100, 2, 8}, 4, 0);
  u8* p = nullptr;
  ASSERT_TRUE(PlatSound_Lock(eight, 0, 4, &p));
  const u8 bytes[4] = {0x80, 0xC0, 0x40, 0x80};
  std::memcpy(p, bytes, 4);
  PlatSound_Play(eight, true);
  const std::vector<i16> o8 = Render(2);
  EXPECT_EQ(o8[0], 0);
  // 0xC0 is 192, and (192 - 128) x 256 = 16384; 0x40 lies as far below the centre and gives
  // -16384.
  EXPECT_EQ(o8[1], 64 * 256);
  EXPECT_EQ(o8[2], -64 * 256);
  EXPECT_EQ(o8[3], 0);
}

// Every layout over runs long enough for the mixer's wide steps, from a
// cursor inside the buffer, through wraps, with the second hearing of a
// 22050 Hz frame falling at the start of a render and at a wrap.
TEST_F(Mixer, EveryLayoutPlaysFrameByFrameThroughWraps) {
  // An odd count, so that the wraps don't line up with steps of 4 or 8 frames.
  constexpr u32 kFrames = 37;
  for (u32 rate : {22050u, 44100u})
    for (u32 channels : {1u, 2u})
      for (u32 bits : {8u, 16u}) {
        const u32 values = kFrames * channels;
        std::vector<u8> bytes(values * bits / 8);
        std::vector<i32> expect(values);  // what each value sounds as
        for (u32 i = 0; i < values; ++i) {
          if (bits == 8) {
            bytes[i] = u8(11 + 7 * i);
            expect[i] = (i32(bytes[i]) - 128) * 256;
          } else {
            // The sum is unsigned and wraps on narrowing, which gives negative values too: i = 0
            // is -9000, and i = 69, reached in stereo only, is 33159, kept as -32377.
            const i16 v = i16(i * 611 - 9000);
            std::memcpy(&bytes[2 * i], &v, 2);
            expect[i] = v;
          }
        }
        PlatSoundBuffer* b = PlatSound_Create({rate, channels, bits}, u32(bytes.size()), 0);
        u8* p = nullptr;
        ASSERT_TRUE(PlatSound_Lock(b, 0, u32(bytes.size()), &p));
        std::memcpy(p, bytes.data(), bytes.size());
        const u32 frameBytes = channels * bits / 8;
        // The cursor counts bytes, so frame 5 is scaled by the frame size.
        PlatSound_SetCursor(b, 5 * frameBytes);
        PlatSound_Play(b, true);
        // Three output frames of a 22050 Hz buffer are source frames 5, 5 and 6. The next render
        // must therefore begin with the second hearing of 6.
        std::vector<i16> out = Render(3);
        const std::vector<i16> rest = Render(150);
        out.insert(out.end(), rest.begin(), rest.end());
        const u32 halves = rate == 22050 ? 2 : 1;
        for (u32 k = 0; k < 153; ++k) {
          // At 22050 Hz k = 63 is still frame 36, and k = 64 gives (5 + 32) % 37 = 0, the wrap.
          const u32 frame = (5 + k / halves) % kFrames;
          // In mono, channels - 1 is 0, so left and right are the same value.
          const i32 l = expect[frame * channels], r = expect[frame * channels + channels - 1];
          ASSERT_EQ(out[2 * k], l) << rate << " Hz " << channels << " ch " << bits << " bit, frame " << k;
          ASSERT_EQ(out[2 * k + 1], r) << rate << " Hz " << channels << " ch " << bits << " bit, frame " << k;
        }
        PlatSound_Release(b);
      }
}

TEST_F(Mixer, StopKeepsThePositionAndLoopsWrap) {
  PlatSoundBuffer* b = Mono16({1, 2, 3, 4, 5, 6});
  PlatSound_Play(b, true);
  Render(4);
  // Four mono frames of two bytes each.
  EXPECT_EQ(PlatSound_Cursor(b), 8u);
  PlatSound_Stop(b);
  Render(4);
  EXPECT_EQ(PlatSound_Cursor(b), 8u);
  PlatSound_Play(b, true);
  // Play goes on from the kept cursor: 5, 6, 1, 2. The third frame's left value is at out[4].
  const std::vector<i16> out = Render(4);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[4], 1) << "wrapped to the start";
  EXPECT_EQ(PlatSound_Status(b), PLAT_STATUS_PLAYING | PLAT_STATUS_LOOPING);
  // Byte 10 is the sixth value; moving the cursor takes effect while the buffer plays.
  PlatSound_SetCursor(b, 10);
  EXPECT_EQ(Render(1)[0], 6);
}

// Distances up to the minimum of 100 play at full gain, then the gain is min / d, as 100 / 400 =
// 0.25. The listener's right is top x front, here (0, -1, 0).
TEST_F(Mixer, ThreeDGainPanAndMuteBeyondMax) {
  const f32 origin[3] = {0, 0, 0}, front[3] = {1, 0, 0}, top[3] = {0, 0, -1};
  PlatListener_Set(origin, front, top, false);
  struct Case {
    f32 pos[3];
    f32 left, right;
  } cases[] = {
      {{50, 0, 0}, 10000, 10000},   // inside the minimum distance, straight ahead
      {{400, 0, 0}, 2500, 2500},    // min / d
      {{0, -100, 0}, 0, 10000},     // world -y is the listener's right
      {{0, 100, 0}, 10000, 0},
      {{0, 0, 1001}, 0, 0},         // beyond the maximum distance
  };
  for (const Case& c : cases) {
    PlatSoundBuffer* b = Mono16(std::vector<i16>(16, 10000), 44100, PLAT_SOUND_3D | PLAT_SOUND_MUTE_AT_MAX);
    PlatSound_Set3D(b, c.pos, 100, 1000, false);
    PlatSound_Play(b, true);
    const std::vector<i16> out = Render(2);
    EXPECT_NEAR(out[0], c.left, 1) << c.pos[0] << "," << c.pos[1] << "," << c.pos[2];
    EXPECT_NEAR(out[1], c.right, 1) << c.pos[0] << "," << c.pos[1] << "," << c.pos[2];
    PlatSound_Release(b);
  }
  // Flipping the top vector swaps the ears.
  const f32 flipped[3] = {0, 0, 1}, right[3] = {0, -100, 0};
  // Now top x front is (0, 1, 0), so the source at y -100 is on the left.
  PlatListener_Set(origin, front, flipped, false);
  PlatSoundBuffer* b = Mono16(std::vector<i16>(16, 10000), 44100, PLAT_SOUND_3D);
  PlatSound_Set3D(b, right, 100, 1000, false);
  PlatSound_Play(b, true);
  const std::vector<i16> out = Render(2);
  EXPECT_EQ(out[0], 10000);
  EXPECT_EQ(out[1], 0);
}

// A last argument of true only stores a setting. One commit call applies what is pending, whether
// it was set on a buffer or on the listener.
TEST_F(Mixer, DeferredSettingsWaitForCommit) {
  const f32 origin[3] = {0, 0, 0}, far[3] = {0, 0, 5000}, front[3] = {1, 0, 0}, top[3] = {0, 0, -1};
  PlatListener_Set(origin, front, top, false);
  PlatSoundBuffer* b = Mono16(std::vector<i16>(16, 10000), 44100, PLAT_SOUND_3D | PLAT_SOUND_MUTE_AT_MAX);
  PlatSound_Set3D(b, origin, 100, 1000, false);
  PlatSound_Play(b, true);
  PlatSound_SetPosition3D(b, far, true);
  EXPECT_EQ(Render(1)[0], 10000);
  PlatListener_Commit();
  EXPECT_EQ(Render(1)[0], 0);
  // Moves the listener onto the far source. Until the commit they are still 5000 apart, past the
  // maximum of 1000, so the buffer stays mute.
  PlatListener_Set(far, front, top, true);
  EXPECT_EQ(Render(1)[0], 0);
  PlatListener_Commit();
  EXPECT_EQ(Render(1)[0], 10000);
}

TEST_F(Mixer, RefusesUnplayableLayoutsAndLostBuffersComeBack) {
  EXPECT_EQ(PlatSound_Create({48000, 2, 16}, 4096, 0), nullptr);
  EXPECT_EQ(PlatSound_Create({22050, 3, 16}, 4096, 0), nullptr);
  EXPECT_EQ(PlatSound_Create({22050, 2, 16}, 4096, PLAT_SOUND_3D), nullptr) << "3-D buffers are mono";
  EXPECT_EQ(PlatSound_Create({22050, 2, 16}, 3, 0), nullptr) << "less than a frame";
  PlatSoundBuffer* b = Mono16({1, 2});
  u8* p;
  // Offset 2 plus 4 bytes ends at 6, but the buffer holds 4.
  EXPECT_FALSE(PlatSound_Lock(b, 2, 4, &p)) << "past the end";
  // The 2 is the number of restores that fail first; the third brings the buffer back. Until then
  // locking and playing are refused.
  PlatSound_Lose(b, 2);
  EXPECT_EQ(PlatSound_Status(b), PLAT_STATUS_LOST);
  EXPECT_FALSE(PlatSound_Lock(b, 0, 4, &p));
  EXPECT_FALSE(PlatSound_Play(b, false));
  EXPECT_FALSE(PlatSound_Restore(b));
  EXPECT_FALSE(PlatSound_Restore(b));
  EXPECT_TRUE(PlatSound_Restore(b));
  EXPECT_TRUE(PlatSound_Play(b, false));
}

// Streamed channels: WAV and MPEG files, priming, the half-by-half refill of
// the ring and how a stream ends.
#include "audio/sound.h"
#include "audio/soundfile.h"
#include "platform/mixer.h"
#include "tests/fixtures/byte_writer.h"
#include "tests/fixtures/sound_writer.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/sound_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Feeds streamed channels known bytes and checks what lands in the ring buffer, and checks the WAV
// and MPEG parsers that such streams rely on. Playing a sample primes both halves of the ring;
// after that, a refill pass rewrites the half the play cursor has left, as tracked by the
// channel's halfState. The PCM tests place the cursor by hand and read the halves back, while the
// MPEG tests let the mixer render so that the cursor moves by itself. Fixture tests share the
// global channel and sample tables, so sound is started before a test and stopped after it.
struct Streams : ::testing::Test {
  TempDir dir;
  void SetUp() override { SoundTest_Start(); }
  void TearDown() override { SoundTest_Stop(); }

  // The bytes of one half of a channel's ring.
  static std::vector<u8> Half(i32 ch, bool second) {
    const SoundChannel& c = gSoundChannels[ch];
    const u32 h = c.bufferSize / 2;
    u8* p = nullptr;
    // The pointer is good only between lock and unlock, so the bytes are copied out before the
    // buffer is released.
    EXPECT_TRUE(PlatSound_Lock(c.buffer, second ? h : 0, h, &p));
    std::vector<u8> out(p, p + h);
    PlatSound_Unlock(c.buffer);
    return out;
  }
  // A half described as runs: (byte value, count).
  static std::vector<std::pair<u8, u32>> Runs(const std::vector<u8>& bytes) {
    // Bytes 3, 3, 0xFF become (3, 2), (0xFF, 1), so a half of 45056 bytes compares as one or two
    // pairs.
    std::vector<std::pair<u8, u32>> out;
    for (u8 b : bytes)
      if (!out.empty() && out.back().first == b)
        ++out.back().second;
      else
        out.push_back({b, 1});
    return out;
  }
  static void Step(i32 ch, bool cursorInSecondHalf) {
    const SoundChannel& c = gSoundChannels[ch];
    // The cursor lands 64 bytes inside the chosen half, clear of the boundary. The refill can
    // write only the other half, so passing true makes the first half due and false the second.
    PlatSound_SetCursor(c.buffer, cursorInSecondHalf ? c.bufferSize / 2 + 64 : 64);
    SND_StreamRefill();
  }
  // A PCM source of n halves, half k filled with the byte k + 1.
  static std::vector<u8> Halves(f32 n, u32 half) {
    std::vector<u8> out;
    // With n = 3.5 the source has full halves of 1, 2 and 3 and half a half of 4, so a byte's
    // value tells which part of the source it came from.
    for (u32 i = 0; i < u32(n * half); ++i) out.push_back(u8(i / half + 1));
    return out;
  }
};

constexpr u32 kPcm22Mono = 0x161001;
// Each half is 45056 bytes, a little over one second at 44100 bytes a second.
constexpr u32 kHalf22Mono = 90112 / 2;  // 88200 rounded up to the output block

}  // namespace

TEST_F(Streams, FormatCodesAndBufferSizes) {
  struct Case {
    u32 code;
    bool playable;
    u32 bytesPerSecond;
  } cases[] = {{0x160801, true, 22050},  {0x160802, true, 44100},  {0x161001, true, 44100}, {0x161002, true, 88200},
               {0x2c0801, true, 44100},  {0x2c0802, true, 88200},  {0x2c1001, true, 88200}, {0x2c1002, true, 176400},
               {0xF0161001, true, 44100}, {0x301002, false, 0}, {0x160803, false, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(SoundFormat_Layout(c.code, nullptr), c.playable) << std::hex << c.code;
    EXPECT_EQ(SoundFormat_BytesPerSecond(c.code), c.bytesPerSecond) << std::hex << c.code;
  }
  const i32 s = SoundTest_Add2D(std::vector<u8>(1000, 1), kPcm22Mono);
  ASSERT_EQ(SND_Play(s, 0), 0);
  EXPECT_EQ(gSoundChannels[0].bufferSize, 90112u) << "88200 rounded up to a multiple of 4096";
  EXPECT_EQ(gSoundChannels[0].flags, SoundChannel_InUse | SoundChannel_Playing | SoundChannel_Streamed);
  // The first sample still holds channel 0, so this attempt would take channel 1; a refused format
  // must leave that record empty.
  const i32 bad = SoundTest_Add2D(std::vector<u8>(1000, 1), 0x301002);
  EXPECT_EQ(SND_Play(bad, 0), -1) << "48 kHz cannot be played";
  EXPECT_EQ(gSoundChannels[1].flags, 0u) << "the record was cleared";
}

TEST_F(Streams, NonLoopingStreamOfThreeAndAHalfHalves) {
  const i32 s = SoundTest_Add2D(Halves(3.5f, kHalf22Mono), kPcm22Mono);
  ASSERT_EQ(SND_Play(s, 0), 0);
  const i32 ch = 0;
  using R = std::vector<std::pair<u8, u32>>;
  // Play has already filled both halves before any refill pass runs.
  EXPECT_EQ(Runs(Half(ch, false)), (R{{1, kHalf22Mono}}));
  EXPECT_EQ(Runs(Half(ch, true)), (R{{2, kHalf22Mono}}));
  // The cursor is still in the first half, so writing there would overwrite sound being played;
  // the pass must leave the state alone.
  Step(ch, false);
  EXPECT_EQ(gSoundChannels[ch].halfState, 0u) << "nothing to do while the first half plays";
  Step(ch, true);
  EXPECT_EQ(Runs(Half(ch, false)), (R{{3, kHalf22Mono}}));
  Step(ch, false);
  // The source runs out 22528 bytes into this half and the rest is padded. For 16-bit sound the
  // padding 0xFF reads as samples of -1, next to silence.
  EXPECT_EQ(Runs(Half(ch, true)), (R{{4, kHalf22Mono / 2}, {0xFF, kHalf22Mono / 2}}));
  Step(ch, true);
  // The source is used up, but the half holding its tail is only now playing. The stream therefore
  // goes on writing silence through states 2 and 3, so old data is not heard again before the
  // stop.
  EXPECT_EQ(Runs(Half(ch, false)), (R{{0xFF, kHalf22Mono}}));
  EXPECT_EQ(gSoundChannels[ch].halfState, 2u);
  Step(ch, false);
  EXPECT_EQ(Runs(Half(ch, true)), (R{{0xFF, kHalf22Mono}}));
  EXPECT_EQ(gSoundChannels[ch].halfState, 3u);
  EXPECT_TRUE(gSoundChannels[ch].flags & SoundChannel_Playing);
  // The tail has been played and the cursor is inside silence, so stopping here cuts nothing off.
  // The buffer stays until the reaping call, which also detaches the sample from its channel.
  Step(ch, true);
  EXPECT_EQ(gSoundChannels[ch].flags, 0x103u) << "stopped at the middle";
  SND_ReapFinished();
  EXPECT_EQ(RecordArray_Get<SoundSample>(&gSoundList2D, s)->channel, -1);
  EXPECT_EQ(gSoundChannels[ch].buffer, nullptr) << "reaped";
}

TEST_F(Streams, LoopingStreamWrapsAfterItsTail) {
  const i32 s = SoundTest_Add2D(Halves(2.5f, kHalf22Mono), kPcm22Mono);
  ASSERT_EQ(SND_Play(s, 1), 0);
  using R = std::vector<std::pair<u8, u32>>;
  Step(0, true);
  // The loop does not splice the start of the source in behind the tail. The half is padded, the
  // source position goes back to 0, and the next half begins with the first source byte.
  EXPECT_EQ(Runs(Half(0, false)), (R{{3, kHalf22Mono / 2}, {0xFF, kHalf22Mono / 2}}));
  EXPECT_EQ(gSoundChannels[0].streamPos, 0u);
  Step(0, false);
  EXPECT_EQ(Runs(Half(0, true)), (R{{1, kHalf22Mono}})) << "the source starts again";
  Step(0, true);
  EXPECT_EQ(Runs(Half(0, false)), (R{{2, kHalf22Mono}}));
}

TEST_F(Streams, EightBitStreamsEndInSilenceOf0x80) {
  const i32 s = SoundTest_Add2D(std::vector<u8>(1000, 0x20), 0x160801);
  ASSERT_EQ(SND_Play(s, 0), 0);
  const std::vector<u8> first = Half(0, false);
  // Index 999 is the last source byte and 1000 the first of the padding. Unsigned 8-bit samples
  // rest at 0x80, so the 16-bit padding value would be a loud level here.
  EXPECT_EQ(first[999], 0x20);
  EXPECT_EQ(first[1000], 0x80);
  EXPECT_EQ(Half(0, true).back(), 0x80);
}

TEST_F(Streams, FailedLockEndsThePassAndClearsTheBusyFlag) {
  const i32 s = SoundTest_Add2D(Halves(4, kHalf22Mono), kPcm22Mono);
  ASSERT_EQ(SND_Play(s, 0), 0);
  // Eight bytes into the second half makes the first half due, so the pass does reach the lock
  // that fails.
  PlatSound_SetCursor(gSoundChannels[0].buffer, kHalf22Mono + 8);
  PlatSound_Lose(gSoundChannels[0].buffer, 0);
  SND_StreamRefill();
  EXPECT_EQ(gSoundRefillBusy, 0);
  // The state moves on only after a half is written; advancing it here would skip that half and
  // put later data in the wrong place.
  EXPECT_EQ(gSoundChannels[0].halfState, 0u) << "the half waits for the next pass";
  SND_Stop(s);
  EXPECT_EQ(gSoundChannels[0].buffer, nullptr);
}

TEST_F(Streams, WavFilesAreReadByTheirChunks) {
  const std::vector<u8> pcm(2000, 7);
  u32 offset = 0, size = 0;
  WavFormat f{};
  // The data offset is taken from the reader instead of a fixed 44, since it has to find the
  // samples in both layouts.
  for (bool padded : {false, true}) {
    const std::vector<u8> wav = Fixture_Wav(22050, 1, 16, pcm, padded);
    ASSERT_EQ(Wav_Read(wav.data(), u32(wav.size()), &offset, &size, &f), 1) << padded;
    EXPECT_EQ(size, 2000u);
    EXPECT_EQ(wav[offset], 7);
    EXPECT_EQ(f.rate, 22050u);
    EXPECT_EQ(f.channels, 1);
  }
  std::vector<u8> wav = Fixture_Wav(22050, 1, 16, pcm);
  struct Case {
    const char* what;
    size_t at;
    u32 value;
  } broken[] = {{"not RIFF", 0, 0x46464952u + 1}, {"data past the end", 40, 2001}, {"fmt past the end", 16, 100000}};
  for (const Case& c : broken) {
    std::vector<u8> b = wav;
    for (int i = 0; i < 4; ++i) b[c.at + i] = u8(c.value >> (8 * i));
    EXPECT_EQ(Wav_Read(b.data(), u32(b.size()), &offset, &size, &f), 0) << c.what;
  }
  // Thirty bytes end inside the format chunk, whose body runs from 20 to 35.
  EXPECT_EQ(Wav_Read(wav.data(), 30, &offset, &size, &f), 0) << "cut short";
  // A format chunk shorter than 16 bytes is read by its length.
  ByteWriter w;
  w.Bytes("RIFF", 4);
  // The outer RIFF length is left at zero and the file is still accepted.
  w.U32(0);
  w.Bytes("WAVEfmt ", 8);
  w.U32(4);
  w.U16(1);
  w.U16(2);
  w.Bytes("data", 4);
  w.U32(2);
  w.U16(0);
  // Earlier reads left a rate of 22050 in f; clearing it makes the zero rate below meaningful, as
  // four bytes hold only the format tag and the channel count.
  f = {};
  ASSERT_EQ(Wav_Read(w.bytes.data(), u32(w.Size()), &offset, &size, &f), 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.rate, 0u);
}

TEST_F(Streams, LoadedWavFileOwnsItsBytes) {
  ASSERT_TRUE(Fixture_WriteFile(dir / "menu.rcs", Fixture_Wav(22050, 1, 16, Fixture_Tone(22050, 1, 440, 0.5f))));
  const i32 ch = SoundChannel_LoadFile("menu.rcs");
  ASSERT_GE(ch, 0);
  // The format comes from the file's contents; the extension says nothing about it.
  EXPECT_EQ(gSoundChannels[ch].formatCode, 0x161001u);
  EXPECT_NE(gSoundChannels[ch].ownedData, nullptr);
  // Half a second is 11025 samples, or 22050 bytes at 44100 bytes a second.
  EXPECT_NEAR(SoundChannel_GetDuration(ch), 0.5, 1e-3);
  SoundChannel_Unload(ch);
  EXPECT_EQ(gSoundChannels[ch].ownedData, nullptr);
  EXPECT_EQ(SoundChannel_LoadFile("missing.rcs"), -1);
  ASSERT_TRUE(Fixture_WriteFile(dir / "junk.rcs", std::vector<u8>(100, 0x11)));
  EXPECT_EQ(SoundChannel_LoadFile("junk.rcs"), -1) << "neither WAV nor MPEG";
  EXPECT_EQ(SoundChannel_GetDuration(64), 0.0);
}

TEST(Mp3Header, DecodesLayerThreeOnly) {
  Mp3Frame f;
  // MPEG 1 layer III, 128 kbit/s, 44100 Hz, joint stereo: 417 bytes a frame.
  ASSERT_EQ(Mp3_DecodeHeader(0xFFFB9044u, &f), 1);
  EXPECT_EQ(f.channels, 2u);
  EXPECT_EQ(Mp3_Rate(f), 44100u);
  // 144 x 128000 / 44100 rounds down to 417, and frameSize leaves out the 4 header bytes. Code
  // that steps from frame to frame must add them back.
  EXPECT_EQ(f.frameSize, 417u - 4);
  EXPECT_EQ(Mp3_FormatCode(f), 0xF02c1002u);
  // 48 kHz stereo.
  ASSERT_EQ(Mp3_DecodeHeader(0xFFFB9444u, &f), 1);
  // A 48 kHz header decodes and gets a code, though playback refuses that rate; parsing and
  // playability are separate checks.
  EXPECT_EQ(Mp3_FormatCode(f), 0xF0301002u);
  // MPEG 2, 64 kbit/s, 22050 Hz, mono.
  ASSERT_EQ(Mp3_DecodeHeader(0xFFF380C4u, &f), 1);
  EXPECT_EQ(f.channels, 1u);
  EXPECT_EQ(Mp3_Rate(f), 22050u);
  for (u32 bad : {0u, 0xFFFD9044u /* layer II */, 0xFFFB9C44u /* reserved rate */, 0xFFFBF044u /* bitrate 15 */,
                  0xFFFB0044u /* free format */, 0xFFEB9044u /* reserved version */})
    EXPECT_EQ(Mp3_DecodeHeader(bad, &f), 0) << std::hex << bad;
}

TEST(Mp3Header, PcmSizeCountsFramesLikeTheFirst) {
  auto frame = [](u32 header, u32 bytes) {
    std::vector<u8> out(bytes, 0);
    // MPEG headers are stored with the high byte first. The body can stay zero because sizing
    // needs only the headers.
    for (int i = 0; i < 4; ++i) out[i] = u8(header >> (24 - 8 * i));
    return out;
  };
  std::vector<u8> data;
  for (u32 h : {0xFFFB9044u, 0xFFFB9044u, 0xFFFB9444u /* 48 kHz */, 0xFFFB9044u}) {
    Mp3Frame f;
    Mp3_DecodeHeader(h, &f);
    const std::vector<u8> one = frame(h, f.frameSize + 4);
    data.insert(data.end(), one.begin(), one.end());
  }
  // A stereo frame decodes to 1152 x 2 x 2 = 4608 bytes. The 48 kHz frame differs from the first
  // and adds nothing, yet its own length must be stepped over to reach the fourth, giving three
  // counted frames.
  EXPECT_EQ(Mp3_PcmSize(data.data(), u32(data.size())), 3u * 4608);
  EXPECT_EQ(Mp3_PcmSize(data.data(), 3), 0u);
  // Without a valid header at the very start the size is 0; the intact frames further on are not
  // searched for.
  data[0] = 0;
  EXPECT_EQ(Mp3_PcmSize(data.data(), u32(data.size())), 0u);
}

TEST_F(Streams, MpegFileStreamsWithItsLengthAndPitch) {
  const std::vector<u8> mp3 = Fixture_Mp3Tone(44100, 2, 440.0f, 3.0f);
  ASSERT_FALSE(mp3.empty()) << "lame (scripts/deps) makes the MPEG fixture";
  ASSERT_TRUE(Fixture_WriteFile(dir / "tone.mp3", mp3));
  const i32 ch = SoundChannel_LoadFile("tone.mp3");
  ASSERT_GE(ch, 0);
  EXPECT_EQ(gSoundChannels[ch].formatCode, 0xF02c1002u);
  EXPECT_NEAR(SoundChannel_GetDuration(ch), 3.0, 0.1);
  ASSERT_EQ(SoundChannel_Play(ch, 0), 0u);
  std::vector<i16> capture;
  // The block limit keeps the test from hanging if the stream never ends.
  for (int block = 0; block < 400 && (gSoundChannels[ch].flags & SoundChannel_Playing); ++block) {
    const std::vector<i16> out = SoundTest_Render(1024);
    capture.insert(capture.end(), out.begin(), out.end());
    SND_StreamRefill();
  }
  EXPECT_FALSE(gSoundChannels[ch].flags & SoundChannel_Playing) << "the stream finished by itself";
  // The tone's span in the capture, and its pitch from zero crossings.
  size_t first = capture.size(), last = 0;
  // The capture interleaves left and right, so i / 2 is the frame number. The threshold of 4000
  // leaves out the quiet lead-in and the silence after the tone.
  for (size_t i = 0; i < capture.size(); i += 2)
    if (std::abs(capture[i]) > 4000) {
      first = std::min(first, i / 2);
      last = i / 2;
    }
  ASSERT_LT(first, last);
  EXPECT_NEAR(f64(last - first) / 44100.0, 3.0, 0.05);
  u32 crossings = 0;
  // The window runs from 0.5 s to 1.5 s after the tone begins, away from its edges. A 440 Hz tone
  // crosses zero twice a cycle, so about 880 crossings over 44100 frames give 440.
  const size_t from = first + 22050, to = first + 3 * 22050;
  for (size_t i = from; i + 1 < to; ++i)
    if ((capture[2 * i] < 0) != (capture[2 * i + 2] < 0)) ++crossings;
  EXPECT_NEAR(f64(crossings) / 2.0 / (f64(to - from) / 44100.0), 440.0, 3.0);
  EXPECT_EQ(capture[2 * (first + 30000)], capture[2 * (first + 30000) + 1]) << "both sides carry the tone";
  SoundChannel_Unload(ch);
}

TEST_F(Streams, LoopingMpegSampleRestartsFromItsStart) {
  const std::vector<u8> mp3 = Fixture_Mp3Tone(22050, 1, 300.0f, 0.6f);
  ASSERT_FALSE(mp3.empty());
  const i32 s = SoundTest_Add2D(mp3, 0xF0161001, 1);
  ASSERT_EQ(SND_Play(s, 1), 0);
  const i32 ch = RecordArray_Get<SoundSample>(&gSoundList2D, s)->channel;
  u32 restarts = 0, loudAfter = 0;
  for (int block = 0; block < 200; ++block) {
    SoundTest_Render(1024);
    const u32 before = gSoundChannels[ch].halfState;
    SND_StreamRefill();
    // A looping MPEG stream plays out its tail and then starts over: one refill pass takes the
    // state from 2 to 0 and sets the cursor back to 0. The PCM loop instead carries on around the
    // ring.
    if (before == 2 && gSoundChannels[ch].halfState == 0) {
      ++restarts;
      EXPECT_EQ(PlatSound_Cursor(gSoundChannels[ch].buffer), 0u);
      i32 peak = 0;
      // No refill runs during this render, so what is heard is what the restart itself put in the
      // ring.
      for (i16 v : SoundTest_Render(8192)) peak = std::max(peak, std::abs(i32(v)));
      if (peak > 4000) ++loudAfter;
    }
  }
  EXPECT_GE(restarts, 2u);
  EXPECT_EQ(loudAfter, restarts) << "each restart plays the tone from its start";
  EXPECT_TRUE(gSoundChannels[ch].flags & SoundChannel_Playing) << "a loop never ends";
}

// Sound data formats: the format codes of the playable PCM layouts, RIFF
// WAVE files and MPEG layer III headers and streams.
#pragma once
#include "core/types.h"

struct PlatSoundFormat;

// Sample rate in kHz << 16 | bits << 8 | channels; top byte 0xF0 for MPEG
// audio decoded while it plays. 0 is the static buffers' 22050 Hz 16-bit mono.
constexpr u32 kSoundFormatMpeg = 0xF0000000u;

// The layout of a code's low 24 bits; false outside the eight playable ones.
bool SoundFormat_Layout(u32 code, PlatSoundFormat* out);
// Bytes per second of a playable code, 0 for any other.
u32 SoundFormat_BytesPerSecond(u32 code);
// Silence of the code's sample width: 0x80 for 8-bit samples, else 0xFF.
u8 SoundFormat_FillByte(u32 code);

// The 16-byte format chunk.
struct WavFormat {
  u16 tag;
  u16 channels;
  u32 rate;
  u32 bytesPerSecond;
  u16 blockAlign;
  u16 bits;
};

// Finds the format and data chunks of a RIFF WAVE image: 1 with the data
// chunk's place, 0 when the image is not RIFF WAVE, has no "data" chunk
// after the form, or a chunk reaches past its end.
i32 Wav_Read(const u8* file, u32 fileSize, u32* dataOffset, u32* dataSize, WavFormat* format);

// A decoded MPEG audio frame header.
struct Mp3Frame {
  u32 channels;    // 1 mono, else 2
  u32 rateIndex;   // into 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000
  u32 frameSize;   // bytes after the 4 header bytes
  u32 bitrateIndex;
  u32 lsf, mpeg25, padding, mode;
};
// 1 for a layer III header of a known rate and bitrate, else 0.
i32 Mp3_DecodeHeader(u32 header, Mp3Frame* frame);
u32 Mp3_Rate(const Mp3Frame& frame);
u32 Mp3_FormatCode(const Mp3Frame& frame);
// The decoded PCM size of MPEG data, from its frames' headers.
u32 Mp3_PcmSize(const u8* data, u32 size);

// The decoding state of one streamed channel: input held in memory (not
// owned), decoded 16-bit PCM waiting to be written into the channel's ring.
struct Mp3Stream {
  struct mpg123_handle_struct* decoder;
  const u8* input;
  u32 inputSize;
  u8* pcm;          // owned
  u32 pcmCapacity;  // the channel's buffer size
  u32 consumed;     // input bytes handed to the decoder
  u32 held;         // bytes at the start of pcm; kMp3NothingYet before the first decode
};
constexpr u32 kMp3NothingYet = 0xabcdabcdu;

// Null when the decoder cannot be made.
Mp3Stream* Mp3_Open(const u8* input, u32 inputSize, u32 pcmCapacity);
void Mp3_Close(Mp3Stream* stream);
void Mp3_Reset(Mp3Stream* stream);
// Decode until the PCM buffer holds at least half its capacity (FillHalf) or
// one step of that (FillStep): 0, or -1 when the input ended or failed.
i32 Mp3_FillHalf(Mp3Stream* stream);
i32 Mp3_FillStep(Mp3Stream* stream);
// Drops n bytes from the front of the PCM buffer.
void Mp3_Drop(Mp3Stream* stream, u32 n);
// Builds the decoder's shared tables (once per process).
void Mp3_InitLibrary();

// A whole sound file image (malloc'd) into a streamed channel that takes it
// over: the channel, or -1 (the image is freed then).
i32 SoundChannel_LoadImage(u8* image, u32 size);

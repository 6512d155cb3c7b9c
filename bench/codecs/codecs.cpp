// Throughput of the codecs on data shaped like what they carry: a save-file
// thumbnail (5-6-5 gradient with noise) and a larger model-like image.
#include "core/lzh.h"
#include "core/lzss.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times LZH packing and unpacking and LZSS unpacking on generated input. Thumbnail makes the
// picture for both LZH runs, low byte first, and Packed turns it into the decoder's input before
// timing starts. Fixed random seeds keep the data the same from run to run. Throughput is counted
// in unpacked bytes, so the encode and decode figures compare directly.
std::vector<u8> Thumbnail(size_t w, size_t h) {
  std::mt19937 rng(1);
  std::vector<u8> out;
  for (size_t y = 0; y < h; y++)
    for (size_t x = 0; x < w; x++) {
      u16 p = u16(((x * 31 / w) << 11) | ((y * 63 / h) << 5) | (rng() % 4));
      out.push_back(u8(p));
      out.push_back(u8(p >> 8));
    }
  return out;
}

// outLen goes in as the room available and comes back as the packed size, to which the buffer is
// then cut.
std::vector<u8> Packed(const std::vector<u8>& in) {
  std::vector<u8> out(in.size() * 2 + 64);
  u32 srcLen = u32(in.size()), outLen = u32(out.size());
  LZH_EncodeMem(in.data(), out.data(), &srcLen, &outLen);
  out.resize(outLen);
  return out;
}

void BM_LzhEncode(benchmark::State& state) {
  std::vector<u8> in = Thumbnail(size_t(state.range(0)), size_t(state.range(0)) * 3 / 4);
  std::vector<u8> out(in.size() * 2 + 64);
  for (auto _ : state) {
    // Both lengths are passed by pointer and may be changed by the call, so they are set afresh on
    // every pass.
    u32 srcLen = u32(in.size()), outLen = u32(out.size());
    benchmark::DoNotOptimize(LZH_EncodeMem(in.data(), out.data(), &srcLen, &outLen));
  }
  state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
}
BENCHMARK(BM_LzhEncode)->Arg(128)->Arg(512);

void BM_LzhDecode(benchmark::State& state) {
  std::vector<u8> in = Thumbnail(size_t(state.range(0)), size_t(state.range(0)) * 3 / 4);
  std::vector<u8> packed = Packed(in), out(in.size());
  for (auto _ : state) {
    u32 srcLen = u32(packed.size()), dstLen = u32(out.size());
    benchmark::DoNotOptimize(LZH_DecodeMem(packed.data(), out.data(), &srcLen, &dstLen));
  }
  state.SetBytesProcessed(i64(state.iterations()) * i64(in.size()));
}
BENCHMARK(BM_LzhDecode)->Arg(128)->Arg(512);

// Literal-heavy LZSS stream: groups of seven literals and one short match.
void BM_LzssDecode(benchmark::State& state) {
  std::mt19937 rng(2);
  std::vector<u8> stream;
  for (int g = 0; g < 40000; g++) {
    // Seven set bits flag the literals and the clear top bit flags the match, whose two bytes are
    // random; a group takes 10 bytes.
    stream.push_back(0x7F);
    for (int i = 0; i < 7; i++) stream.push_back(u8(rng()));
    stream.push_back(u8(rng()));
    stream.push_back(u8(rng()));
  }
  // Room for 25 bytes a group: seven literals and up to 18 from the match.
  std::vector<u8> out(40000 * 25);
  u32 produced = 0;
  for (auto _ : state) {
    u32 srcLen = u32(stream.size()), dstLen = u32(out.size());
    LZSS_DecodeMem(stream.data(), out.data(), &srcLen, &dstLen);
    benchmark::DoNotOptimize(produced = dstLen);
  }
  state.SetBytesProcessed(i64(state.iterations()) * i64(produced));
}
BENCHMARK(BM_LzssDecode);

}  // namespace

BENCHMARK_MAIN();

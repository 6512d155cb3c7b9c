// Video clips in the containers and codecs the fixture encoder makes: AVI
// with MPEG-4 video and PCM sound, lossless odd-sized and alpha pictures in
// Matroska and NUT, and an AVI cut short in its frames.
#include "fuzz/seeds/seeds.h"
#include "tests/fixtures/video_writer.h"

#include <string>

FUZZ_SEEDS(video) {
  FixtureClip avi;
  avi.frames = 4;
  avi.changeFrame = 3;
  avi.toneHz = 440;
  FixtureClip odd;
  odd.width = 17;
  odd.height = 9;
  odd.frames = 3;
  odd.codec = "ffv1";
  odd.container = "matroska";
  odd.toneHz = 220;
  odd.sampleRate = 44100;
  FixtureClip alpha = odd;
  alpha.container = "nut";
  alpha.alpha = 128;
  alpha.toneHz = 0;
  std::vector<u8> cut = Fixture_VideoClip(avi);
  const size_t movi = std::string(cut.begin(), cut.end()).find("movi");
  cut.resize(movi + (cut.size() - movi) / 2);
  return {{"avi-mpeg4-pcm", Fixture_VideoClip(avi)},
          {"matroska-ffv1-odd", Fixture_VideoClip(odd)},
          {"nut-ffv1-alpha", Fixture_VideoClip(alpha)},
          {"avi-cut", cut}};
}

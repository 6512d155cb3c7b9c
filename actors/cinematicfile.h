// Cinematic files: the camera track (.CAM), the actors' tracks (.SKT) and
// skinned models (.SKX), plain or packed ("SKTC", "SKXC": LZHUF), and the
// sound track (.RCS, MPEG audio). They lie under "DATA\RCinemat", one folder
// per cinematic id, or at the same paths inside the cinematics archive when
// it opened at start-up; the loaders read through whichever is there.
//
// Every count, offset and size of a file is checked against the file before
// anything is allocated for it or decoded; a broken file is logged and loads
// nothing.
#pragma once
#include "actors/clip.h"
#include "core/config.h"
#include "core/maths.h"
#include "core/space.h"

constexpr u32 kSpaceCinematicImage = SpaceTag("CIMG");
constexpr u32 kSpaceCamTrack = SpaceTag("CAMT");
constexpr u32 kSpaceCinematicSound = SpaceTag("CSND");

// One camera key: time in seconds, position relative to the cinematic's base
// placement, rotation as 16-bit angle words (the file holds radians) and the
// field of view in degrees.
struct CamKey {
  f32 time;
  Vec3 position;
  i32 rotation[3];
  f32 fov;
};
static_assert(sizeof(CamKey) == 32);

// A loaded camera track: one space block, the keys directly behind the header.
struct CamTrack {
  u32 keyCount;
  Addr32<CamKey> keys;
};
static_assert(sizeof(CamTrack) == 8);

// Fields of view the projection can use; a file's value is kept inside.
constexpr f32 kCamMinFov = 1.0f, kCamMaxFov = 179.0f;
// The sound track is read in pieces this size, the streams refilled between.
constexpr u32 kCinematicSoundPiece = 524288;
// Longest actor name a track file may give (the name before its '-').
constexpr u32 kCinematicActorName = 15;

// A camera rotation in radians as the track's angle word.
i32 Cinematic_AngleWord(f32 radians);

// The whole image of a model or track file, unpacked and relocated, in a
// space block the caller frees (its size in *size); 0 when the file is
// missing, short or broken. A model image's vertices are checked too: 1 to 9
// influences, each on a bone of the model.
u32 Cinematic_ReadModelFile(const char* path, u32* size);
u32 Cinematic_ReadTrackFile(const char* path, u32* size);

// Fills the entry's skeleton and meshes (their textures merged into the
// materials); 1, or 0 with nothing added to any pool.
i32 Cinematic_LoadModel(const char* path, SkinAnimEntry* entry);
// Fills the entry's name, clip, rate, frame count and duration, and loads
// the effects its events name; 1, or 0 with nothing added.
i32 Cinematic_LoadTrack(const char* path, SkinAnimEntry* entry);
// The camera track (a CamTrack block), or 0.
u32 Cinematic_LoadCam(const char* path);
// The sound track read whole into a space block (*data, *length bytes);
// answers its format code, or 0 with *data and *length 0.
u32 Cinematic_LoadSound(const char* path, u32* data, u32* length);

// The path of the cinematic's camera (ext "CAM") or sound ("RCS") track
// (empty when it does not fit cap).
void Cinematic_TrackPath(char* out, u32 cap, const char* id, const char* ext);
// The actors of a cinematic, from its folder's track files in the order the
// search finds them: at most max of them. A file whose actor name could not
// be a file name (empty, a separator, a drive, "." or "..") is passed over.
constexpr u32 kCinematicPathSize = kConfigStringSize + 96;  // the install folder and a cinematic's path
struct CinematicActorFiles {
  char name[kCinematicActorName + 1];
  char model[kCinematicPathSize];
  char track[kCinematicPathSize];
};
i32 Cinematic_ListActors(const char* id, CinematicActorFiles* out, i32 max);

// Level part file paths and the .LEV content file.
#include "actors/actor.h"
#include "actors/effect.h"
#include "actors/mainactor.h"
#include "core/chunkfile.h"
#include "core/file.h"
#include "core/log.h"
#include "world/campath.h"
#include "world/level.h"
#include "world/levelcontent.h"
#include "world/levelmesh.h"

#include <cstdio>
#include <cstring>
#include <vector>

char gLevelPartName[16];
char gLevelDir[32];
char gLevelPath[64];

namespace {

u32 U32At(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// Appends the body's whole records to an array; a short rest is left unread.
void AppendRecords(RecordArray* array, const u8* body, u32 size, u32 recordSize,
                   void (*fix)(u8*) = nullptr) {
  u8 record[256];
  for (u32 at = 0; at + recordSize <= size; at += recordSize) {
    std::memcpy(record, body + at, recordSize);
    if (fix) fix(record);
    if (array->recordSize == i32(recordSize)) RecordArray_Append(array, record);
  }
}

// The heroine's spawn places her here.
void ReadStartLocation(const u8* body, u32 size) {
  MainActorControl* c = MainActor_GetControl();
  if (size < 24 || !c) return;
  std::memcpy(&c->startPos, body, 12);
  std::memcpy(&c->startRot, body + 12, 12);
}

// Each record: the 216-byte ActorRecord, then its keys (count x recordSize
// from the record's last 20 bytes). An actor whose keys run past the body
// ends the chunk. The stored capacity was the writer's allocation: only the
// stored keys are kept, so a few bytes never ask for gigabytes.
void ReadActorsList(const u8* body, u32 size, u32 elementCount) {
  u64 at = 0;
  for (u32 n = 0; n < elementCount && at + kActorRecordSize <= size; ++n) {
    ActorRecord record;
    std::memcpy(&record, body + at, kActorRecordSize);
    at += kActorRecordSize;
    RecordArray& keys = record.keys;
    const u64 keyBytes = u64(keys.count < 0 ? 0 : keys.count) * u64(keys.recordSize < 0 ? 0 : keys.recordSize);
    if (keys.count < 0 || keys.recordSize < 0 || keys.count > keys.capacity || at + keyBytes > size) {
      Log_Add("            Actor keys past the chunk: rest skipped");
      return;
    }
    if (keyBytes && keys.recordSize % 4) {  // the keys behind the first would lie unaligned
      Log_Add("            Actor keys not whole words: rest skipped");
      return;
    }
    keys.data = Addr32<u8>();
    keys.capacity = keys.count;
    if (keyBytes) {
      const u32 block = Space_AllocUninit(u32(keyBytes), kSpaceRecords);
      if (!block) return;
      std::memcpy(Space_Span(block, u32(keyBytes)), body + at, keyBytes);
      keys.data = Addr32<u8>(block);
    }
    at += keyBytes;
    Actor_CreateFromRecord(&record, 1);
  }
}

void ReadMeshObjects(const u8* body, u32 size) {
  u64 at = 0;
  while (at < size) {
    if (at + kMeshObjectHead > size) break;
    const i32 faces = i32(U32At(body + at + 4)), vertices = i32(U32At(body + at + 8));
    const u64 bytes = kMeshObjectHead + 4 * u64(u32(faces)) + 16 * u64(u32(vertices));
    if (faces < 0 || vertices < 0 || at + bytes > size) break;
    char name[17] = {};
    std::memcpy(name, body + at + 60, 16);
    Log_Add3("            Level Object: ", name, nullptr);
    MeshObject_ReadRegister(body + at, u32(bytes));
    at += bytes;
  }
  if (at < size) Log_Add("            Level Object past the chunk: rest skipped");
  Log_Add("            Level Object Loaded");
}

// "LEVEL ZONES": the stored 40-byte cells become new cells of gLevelCells.
void ReadLevelZones(const u8* body, u32 size, u32 elementCount) {
  LevelCells_Free();
  RecordArray_Init(&gLevelCells, kLevelCellRecord, 10, 40);
  u8 record[kLevelCellRecord];
  for (u32 at = 0; at + sizeof(LevelCell) <= size; at += sizeof(LevelCell)) {
    std::memset(record, 0, sizeof record);
    std::memcpy(record, body + at, sizeof(LevelCell));
    LevelCell* cell = reinterpret_cast<LevelCell*>(record);
    cell->faceCount = 0;
    cell->faces = Addr32<u32>();
    if (elementCount == 0) cell->link = cell->flags = 0;
    RecordArray_Append(&gLevelCells, record);
  }
}

void ClearTextPlaneWord(u8* record) { std::memset(record + 24, 0, 4); }

struct Chunk {
  const char* name;
  u32 elementSize;  // 0: any
};

// In the order in which names are compared; the first match handles a chunk.
enum ChunkKind {
  kStartLocation, kLevelCamera, kFaceFlags, kLevelObjects, kActorsList, kActorsListNew,
  kTriggers, kRecoverInfo, kLevelZones, kTextPlanes, kEffectsList, kZoneList, kChunkKinds
};
constexpr Chunk kChunks[kChunkKinds] = {
    {"START LOCATION", 0}, {"LEVEL CAMERA", 0},    {"LEVEL FACEFLAGS", 0},
    {"LEVEL OBJECTS", 0},  {"ACTORS LIST", kActorRecordSize}, {"ACTORS LIST NEW", kActorObjectHeader},
    {"LEVEL TRIGGERS", 0}, {"RECOVER INFO", 0},    {"LEVEL ZONES", 0},
    {"TEXTPLANES LIST", 0}, {"EFFECTS LIST", 0},   {"ZONE LIST", kZoneRecordSize},
};

i32 KindOf(const ChunkHeader& h) {
  for (i32 k = 0; k < kChunkKinds; ++k)
    if (std::strncmp(h.name, kChunks[k].name, 16) == 0) return k;
  return -1;
}

void Dispatch(i32 kind, const ChunkHeader& h, const u8* body) {
  const u32 size = h.bodySize;
  switch (kind) {
    case kStartLocation: ReadStartLocation(body, size); break;
    case kLevelCamera: AppendRecords(&gLevelCameras, body, size, kLevelCameraRecord); break;
    case kFaceFlags: FaceFlags_Read(body, size); break;
    case kLevelObjects: ReadMeshObjects(body, size); break;
    case kActorsList: ReadActorsList(body, size, h.elementCount); break;
    case kActorsListNew: Actors_ReadListNew(body, size, h.elementCount, h.elementSize); break;
    case kTriggers: Triggers_Read(body, size, h.elementSize); break;
    case kRecoverInfo: LevelFile_ReadRecoverInfo(body, size); break;
    case kLevelZones: ReadLevelZones(body, size, h.elementCount); break;
    case kTextPlanes: AppendRecords(&gTextPlanes, body, size, sizeof(TextPlane), ClearTextPlaneWord); break;
    case kEffectsList:
      for (u32 at = 0; at + kEffectsListRecord <= size; at += kEffectsListRecord)
        Effect_LoadLevelEffect(body + at);
      break;
    case kZoneList: Zones_ReadChunk(body, size, h.elementCount, h.elementSize); break;
  }
}

// The body, read whole: handlers parse it within its own size, and the file
// is left at the next chunk. False (nothing read) when the body does not lie
// inside the file.
bool ReadBody(ChunkFile* file, const ChunkHeader& h, std::vector<u8>* body) {
  const i64 fileSize = ChunkFile_Size(file);
  const u32 at = ChunkFile_Tell(file);
  if (fileSize < 0 || u64(at) + h.bodySize > u64(fileSize)) return false;
  body->resize(h.bodySize);
  return h.bodySize == 0 || ChunkFile_Read(file, body->data(), h.bodySize) == h.bodySize;
}

}  // namespace

void LevelFile_ReadRecoverInfo(const u8*, u32) {}

void LevelFile_Read(const char* path) {
  if (MainActorControl* c = MainActor_GetControl()) {
    c->startPos = Vec3{};
    c->startRot = Rot3{};
    c->startCamera = 0;
  }
  ChunkFile file;
  if (ChunkFile_Open(&file, path, 0, 0)) {
    ChunkHeader h;
    std::vector<u8> body;
    while (ChunkFile_NextChunk(&file, &h)) {
      char name[17] = {};
      std::memcpy(name, h.name, 16);
      Log_Add3("     Resource : ", name, nullptr);
      const i32 kind = KindOf(h);
      const bool wanted = kind >= 0 && (kChunks[kind].elementSize == 0 ||
                                        kChunks[kind].elementSize == h.elementSize);
      if (wanted && !ReadBody(&file, h, &body)) {
        Log_Add3("     Chunk body past the end of the file: ", name, nullptr);
        break;
      }
      if (wanted) Dispatch(kind, h, body.data());
      if (!ChunkFile_SkipChunk(&file, &h)) break;
    }
    ChunkFile_Close(&file);
  }
  // Once all chunks are read: a node may link to one of a later chunk.
  LevelCameras_CheckLinks(0);
  gMainActor = Actor_RecordAt(0);
}

// ---- Paths ------------------------------------------------------------------------

void Level_SetNames() {
  std::snprintf(gLevelPartName, sizeof gLevelPartName, "L%02dP%1d", G_LevelNum, G_LevelPartNum);
  std::snprintf(gLevelDir, sizeof gLevelDir, "DATA\\LEVEL%02d\\", G_LevelNum);
}

const char* Level_FilePath(const char* extension) {
  std::snprintf(gLevelPath, sizeof gLevelPath, "%s%s.%s", gLevelDir, gLevelPartName, extension);
  return gLevelPath;
}

const char* Level_PartFilePath(i32 level, i32 part, const char* extension) {
  std::snprintf(gLevelPath, sizeof gLevelPath, "DATA\\LEVEL%02d\\L%02dP%1d.%s", level, level, part,
                extension);
  return gLevelPath;
}

// Stand-in until the mesh level lands: its records and the views the
// movement reads.
#include "world/level.h"
#include "world/levelmesh.h"

LevelMesh gLevelMesh;
RecordArray gLevelCells;

LevelFace* LevelMesh_Faces() {
  return static_cast<LevelFace*>(Space_Span(gLevelMesh.faces.a, gLevelMesh.faceCount * sizeof(LevelFace)));
}

Vec3* LevelMesh_Vertices() {
  return static_cast<Vec3*>(Space_Span(gLevelMesh.vertices.a, gLevelMesh.vertexCount * sizeof(Vec3)));
}

LevelCell* LevelCells_At(i32 index) {
  if (gLevelCells.recordSize < i32(sizeof(LevelCell))) return nullptr;
  return reinterpret_cast<LevelCell*>(RecordArray_At(&gLevelCells, index));
}

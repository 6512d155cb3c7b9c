// The material table.
#include "render/material.h"

RecordArray* gMaterials = nullptr;
i32 gBaseTextureCount = 0;
i32 gTexAlign = 0;

// Animated level geometry as the main loop sees it.
#pragma once

// MeshObject_Tick for every mesh object whose playing word is 1.
void MeshObjects_TickPlaying();

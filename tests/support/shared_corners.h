// Differential checks of the mesh passes that make each shared vertex once a
// pass (gPolySharedCorners) against the plain path that makes every polygon
// corner on its own.
#pragma once
#include "core/maths.h"

#include <functional>
#include <string>

// Runs draw() on the plain path, then on the program's, each from a cleared
// recording back end and an unbound material, and expects the same slot calls
// and the same polygons, byte for byte. Answers the polygons drawn.
size_t SharedCorners_ExpectAsPlain(const std::function<void()>& draw, const std::string& where);

// The view matrix of a camera at `eye` turned by the three angles (any turn:
// the passes only need an orthonormal view matrix); gCamera.position = eye.
void SharedCorners_PlaceCamera(const Vec3& eye, const i32 angles[3]);

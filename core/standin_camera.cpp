// Stand-in until the frame render driver lands: the camera block itself.
#include "core/camera.h"

CameraBlock gCamera;

// The 640x480 view most drawing tests start from: projection centre at the
// screen centre, 90 degree field of view (focal length 320), full-screen clip.
#pragma once

void TestView_Setup640x480();

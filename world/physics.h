// The heroine's physics step as the main loop sees it.
#pragma once

// Moves the heroine with collision and reports water entry.
void MainActor_Physics();

// System shared libraries for the OpenGL binding, opened by fixed soname
// only: nothing is ever loaded from the data folder or a path.
#pragma once

// Null when the soname does not load or names a path.
void* PlatGL_OpenLibrary(const char* soname);
// Null when the library lacks the export (or is null).
void* PlatGL_LibrarySymbol(void* library, const char* name);

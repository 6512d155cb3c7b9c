// The qgl* pointers over the platform's submission thread: while it runs,
// each pointer records its call (the arguments copied) for the thread to make
// with the driver's own entry point, in order. Calls that answer or read back
// (texture names, pixels) and uploads that read the caller's memory run on the
// thread synchronously, after the calls before them. Client arrays are read
// only when a draw is made, so the game's pointers are kept here and every
// draw copies the span of the arrays it reads into its record, pointing the
// driver's arrays at the copy before it draws.
#include "render/opengl/glbind.h"

#include "platform/glcontext.h"
#include "platform/glthread.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>

// The driver's entry points while the qgl* pointers record.
#define QGL_REAL(n) static decltype(&::gl##n) gReal##n;
// The stubs take the address of these pointers as a template argument and read the pointer only
// when the record runs, so they must stay set until the thread has stopped.
QGL_CALLED(QGL_REAL)
#undef QGL_REAL
static GLFogCoordfProc gRealFogCoordf;
static GLFogCoordPointerProc gRealFogCoordPointer;
static GLMultiDrawArraysProc gRealMultiDrawArrays;
// The fence pointers have no counterpart here and go on holding the driver's own entry points
// while the others record.
static decltype(&::gluBuild2DMipmaps) gRealBuild2DMipmaps;

namespace {

// A call whose arguments are values: copied, made later in order.
template <auto* Slot, typename F>
struct Queued;
// Matches functions returning void only, since nobody waits for an answer. A pointer argument is
// copied as an address, not what it points at, so calls that read through a pointer need one of
// the other stubs.
template <auto* Slot, typename... A>
struct Queued<Slot, void (*)(A...)> {
  using Args = std::tuple<A...>;
  static void Run(void* p) { std::apply(*Slot, *static_cast<Args*>(p)); }
  // The arguments are built in place after PlatGLThread_Record returns, so the storage must be
  // aligned for the tuple and not be run before it is filled. No destructor runs; OpenGL's
  // argument types need none.
  static void Stub(A... a) { new (PlatGLThread_Record(Run, sizeof(Args))) Args(a...); }
};

// A call that answers, or reads or writes the caller's memory: made on the
// thread after every call before it, while the caller waits.
template <auto* Slot, typename F>
struct Synced;
// Arguments and answer live in the caller's stack frame, which works only because
// PlatGLThread_Call returns after the function has run.
template <auto* Slot, typename R, typename... A>
struct Synced<Slot, R (*)(A...)> {
  static R Stub(A... a) {
    if constexpr (std::is_void_v<R>) {
      std::tuple<A...> args(a...);
      PlatGLThread_Call([](void* p) { std::apply(*Slot, *static_cast<std::tuple<A...>*>(p)); }, &args);
    } else {
      // A void answer cannot be a member, hence the separate branch above; gluBuild2DMipmaps is
      // the one that comes through here with a status.
      struct Call {
        std::tuple<A...> args;
        R answer;
      } call{{a...}, R()};
      PlatGLThread_Call(
          [](void* p) {
            Call* c = static_cast<Call*>(p);
            c->answer = std::apply(*Slot, c->args);
          },
          &call);
      return call.answer;
    }
  }
};

// Vectors of a fixed length, copied.
template <typename T, int N>
struct Vec {
  T v[N];
};
template <auto* Slot, typename T, int N>
void RunVec(void* p) {
  (*Slot)(static_cast<Vec<T, N>*>(p)->v);
}
// The caller may reuse its vector as soon as the call returns, so the elements go into the record:
// 4 bytes for a colour of four GLubyte, 16 for a vertex of four GLfloat.
template <auto* Slot, typename T, int N>
void RecordVec(const T* v) {
  auto* at = static_cast<Vec<T, N>*>(PlatGLThread_Record(RunVec<Slot, T, N>, sizeof(Vec<T, N>)));
  std::memcpy(at->v, v, sizeof(T) * N);
}

void StubColor4ubv(const GLubyte* v) { RecordVec<&gRealColor4ubv, GLubyte, 4>(v); }
void StubTexCoord2fv(const GLfloat* v) { RecordVec<&gRealTexCoord2fv, GLfloat, 2>(v); }
void StubVertex4fv(const GLfloat* v) { RecordVec<&gRealVertex4fv, GLfloat, 4>(v); }

struct FogArgs {
  GLenum pname;
  GLfloat v[4];
};
void RunFogfv(void* p) {
  FogArgs* a = static_cast<FogArgs*>(p);
  gRealFogfv(a->pname, a->v);
}
// How many values v holds depends on pname: four for GL_FOG_COLOR, one for the other fog
// parameters. Copying four in each case would read past a caller's single float.
void StubFogfv(GLenum pname, const GLfloat* v) {
  FogArgs* a = static_cast<FogArgs*>(PlatGLThread_Record(RunFogfv, sizeof(FogArgs)));
  a->pname = pname;
  std::memset(a->v, 0, sizeof a->v);
  std::memcpy(a->v, v, sizeof(GLfloat) * (pname == GL_FOG_COLOR ? 4 : 1));
}

// Head of a record of variable length: names is declared with one element but the record is
// allocated for n of them.
struct DeleteArgs {
  GLsizei n;
  GLuint names[1];
};
void RunDeleteTextures(void* p) {
  DeleteArgs* a = static_cast<DeleteArgs*>(p);
  gRealDeleteTextures(a->n, a->names);
}
void StubDeleteTextures(GLsizei n, const GLuint* names) {
  // Passed on as it is so that the driver judges the count itself; a negative n would turn into a
  // huge size in the sum below. The driver reads no names for such a count.
  if (n <= 0) return Queued<&gRealDeleteTextures, decltype(gRealDeleteTextures)>::Stub(n, names);
  // For three names this is 4 + 4 * 3 = 16 bytes.
  const size_t bytes = offsetof(DeleteArgs, names) + sizeof(GLuint) * size_t(n);
  DeleteArgs* a = static_cast<DeleteArgs*>(PlatGLThread_Record(RunDeleteTextures, bytes));
  a->n = n;
  std::memcpy(a->names, names, sizeof(GLuint) * size_t(n));
}

// ---- Client arrays -----------------------------------------------------------

enum ArrayKind { kVertexArray, kTexCoordArray, kColourArray, kFogArray, kArrayKinds };

// The defaults are OpenGL's initial array state. A stride of 0 means tightly packed elements.
struct ArrayState {
  bool enabled = false;
  GLint size = 4;
  GLenum type = GL_FLOAT;
  GLsizei stride = 0;
  const u8* pointer = nullptr;
};
// Belongs to the game's thread. Queued draws must not read it, because it may have changed by the
// time they run, so RecordDraw copies what they need; only functions that run while the caller
// waits, or at the stop, read it from the submission thread.
ArrayState gArrays[kArrayKinds];
// An array enabled that is not kept here: its draws are made synchronously.
bool gOtherArrays = false;

// 0 for a type not listed makes the element size 0, which RecordDraw takes as a reason to draw
// synchronously.
size_t TypeBytes(GLenum type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT: return 4;
    case GL_DOUBLE: return 8;
    default: return 0;
  }
}

i32 ArrayOf(GLenum cap) {
  switch (cap) {
    case GL_VERTEX_ARRAY: return kVertexArray;
    case GL_TEXTURE_COORD_ARRAY: return kTexCoordArray;
    case GL_COLOR_ARRAY: return kColourArray;
    case GL_FOG_COORDINATE_ARRAY: return kFogArray;
    default: return -1;
  }
}

// Runs on the submission thread and calls the driver directly. Fog coordinates have one component,
// so their size is not passed on.
void PointArray(i32 kind, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  switch (kind) {
    case kVertexArray: gRealVertexPointer(size, type, stride, pointer); return;
    case kTexCoordArray: gRealTexCoordPointer(size, type, stride, pointer); return;
    case kColourArray: gRealColorPointer(size, type, stride, pointer); return;
    case kFogArray:
      if (gRealFogCoordPointer) gRealFogCoordPointer(type, stride, pointer);
      return;
  }
}

// The enable is noted here for RecordDraw and also queued, since the driver must have it before
// the draws that follow. QGL_CALLED has no matching disable, so the flags stay set until
// ReadArrays resets them.
void StubEnableClientState(GLenum cap) {
  const i32 kind = ArrayOf(cap);
  if (kind >= 0) gArrays[kind].enabled = true;
  else gOtherArrays = true;
  Queued<&gRealEnableClientState, decltype(gRealEnableClientState)>::Stub(cap);
}

// Records nothing: the driver's arrays are pointed by each draw. The enabled flag is carried over
// because setting a pointer does not change it.
void Keep(i32 kind, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  gArrays[kind] = {gArrays[kind].enabled, size, type, stride, static_cast<const u8*>(pointer)};
}
void StubVertexPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) { Keep(kVertexArray, size, type, stride, p); }
void StubTexCoordPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) {
  Keep(kTexCoordArray, size, type, stride, p);
}
void StubColorPointer(GLint size, GLenum type, GLsizei stride, const GLvoid* p) { Keep(kColourArray, size, type, stride, p); }
void StubFogCoordPointer(GLenum type, GLsizei stride, const void* p) { Keep(kFogArray, 1, type, stride, p); }

// A draw's record: the arrays it points (at its copy of them), its ranges
// (the firsts counted from the lowest one drawn), then the copied bytes.
struct DrawArray {
  i32 kind;
  GLint size;
  GLenum type;
  GLsizei stride;
  size_t offset;  // of the array's first element drawn, in the copied bytes
};
// Layout of the whole record: this struct, padding to 8 bytes, n firsts, n counts, padding to 8
// bytes, then the copied array bytes. RecordDraw writes it and RunDraw works out the same offsets,
// so the two must change together.
struct DrawRecord {
  GLenum mode;
  GLsizei n;
  i32 arrays;
  bool multi;
  DrawArray array[kArrayKinds];
};
// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 12 becomes 16, and 16
// stays 16.
constexpr size_t RangesAt() { return (sizeof(DrawRecord) + 7) & ~size_t(7); }

void RunDraw(void* p) {
  DrawRecord* r = static_cast<DrawRecord*>(p);
  u8* at = static_cast<u8*>(p) + RangesAt();
  const GLint* firsts = reinterpret_cast<const GLint*>(at);
  const GLsizei* counts = reinterpret_cast<const GLsizei*>(at + sizeof(GLint) * size_t(r->n));
  u8* bytes = at + (((sizeof(GLint) + sizeof(GLsizei)) * size_t(r->n) + 7) & ~size_t(7));
  // Leaves the driver's arrays pointing into this record. That does no harm to later draws, which
  // point the arrays they read again first, but it is why RunRestoreArrays has to run before the
  // thread stops.
  for (i32 i = 0; i < r->arrays; ++i) {
    const DrawArray& a = r->array[i];
    PointArray(a.kind, a.size, a.type, a.stride, bytes + a.offset);
  }
  // A single draw is recorded with n = 1, so element 0 exists in the other branch.
  if (r->multi) gRealMultiDrawArrays(r->mode, firsts, counts, r->n);
  else gRealDrawArrays(r->mode, firsts[0], counts[0]);
}

// The game's arrays as they are, for a draw made synchronously.
struct SyncDraw {
  GLenum mode;
  const GLint* firsts;
  const GLsizei* counts;
  GLsizei n;
  bool multi;
};
void RunSyncDraw(void* p) {
  SyncDraw* d = static_cast<SyncDraw*>(p);
  // The previous queued draw left the driver pointing at its own copy, so the game's pointers are
  // put back before drawing. gArrays can be read here because the caller is waiting.
  for (i32 k = 0; k < kArrayKinds; ++k)
    if (gArrays[k].pointer) PointArray(k, gArrays[k].size, gArrays[k].type, gArrays[k].stride, gArrays[k].pointer);
  if (d->multi) gRealMultiDrawArrays(d->mode, d->firsts, d->counts, d->n);
  else gRealDrawArrays(d->mode, d->firsts[0], d->counts[0]);
}

struct Span {
  const u8 *begin, *end;
  i32 kind;
};

// Finds the range of elements the draw touches, turns it into one byte span per enabled array,
// merges spans that overlap, and records the ranges together with a copy of those bytes. Whatever
// it cannot measure goes to RunSyncDraw instead.
void RecordDraw(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei n, bool multi) {
  if (n < 0) n = 0;
  // 64-bit so that first + count cannot overflow.
  i64 lo = 0, hi = 0;
  bool any = false;
  for (GLsizei i = 0; i < n; ++i) {
    // An empty range reads no vertices and must not widen the span, but it stays in the record so
    // that the driver still gets the same list of ranges.
    if (counts[i] <= 0) continue;
    // Firsts {4, 10} with counts {3, 5} give lo = 4 and hi = 15, one past the last element.
    lo = any ? std::min(lo, i64(firsts[i])) : i64(firsts[i]);
    hi = any ? std::max(hi, i64(firsts[i]) + counts[i]) : i64(firsts[i]) + counts[i];
    any = true;
  }
  // What the draw reads of each enabled array, element lo to element hi - 1.
  Span spans[kArrayKinds];
  i32 spanCount = 0;
  // A negative first would place the copy before the array's start, so such a draw is left to the
  // driver.
  bool copyable = !gOtherArrays && lo >= 0;
  if (any && copyable) {
    for (i32 k = 0; k < kArrayKinds && copyable; ++k) {
      const ArrayState& a = gArrays[k];
      if (!a.enabled || (k == kFogArray && !gRealFogCoordPointer)) continue;
      const size_t element = size_t(a.size) * TypeBytes(a.type);
      // Without a pointer, a known element size and a stride that is not negative there is no
      // telling which bytes the driver would read.
      if (!a.pointer || element == 0 || a.stride < 0) {
        copyable = false;
        break;
      }
      const size_t stride = a.stride ? size_t(a.stride) : element;
      const u8* begin = a.pointer + size_t(lo) * stride;
      // The last element adds only its own size, not a full stride, so nothing past the caller's
      // array is read. With lo = 4, hi = 15, a stride of 32 and an element of 16 bytes, the span
      // starts at byte 128 and is 10 * 32 + 16 = 336 bytes long.
      spans[spanCount++] = {begin, begin + size_t(hi - lo - 1) * stride + element, k};
    }
  }
  if (!copyable) {
    SyncDraw d{mode, firsts, counts, n, multi};
    PlatGLThread_Call(RunSyncDraw, &d);
    return;
  }
  // Overlapping spans (arrays interleaved in one block) are copied once.
  for (i32 i = 1; i < spanCount; ++i)
    for (i32 j = i; j > 0 && spans[j].begin < spans[j - 1].begin; --j) std::swap(spans[j], spans[j - 1]);
  size_t copied = 0;
  struct Block {
    const u8 *begin, *end;
  } blocks[kArrayKinds];
  i32 blockCount = 0;
  for (i32 i = 0; i < spanCount; ++i) {
    // For three vertices 32 bytes apart, a position of 16 bytes at 0, a colour of 4 at 16 and
    // texture coordinates of 8 at 20 give the spans 0-80, 16-84 and 20-92. They become one block
    // of 92 bytes instead of 220 in three copies.
    if (blockCount && spans[i].begin <= blocks[blockCount - 1].end)
      blocks[blockCount - 1].end = std::max(blocks[blockCount - 1].end, spans[i].end);
    else
      blocks[blockCount++] = {spans[i].begin, spans[i].end};
  }
  for (i32 b = 0; b < blockCount; ++b) copied += size_t(blocks[b].end - blocks[b].begin);
  const size_t rangeBytes = ((sizeof(GLint) + sizeof(GLsizei)) * size_t(n) + 7) & ~size_t(7);
  u8* p = static_cast<u8*>(PlatGLThread_Record(RunDraw, RangesAt() + rangeBytes + copied));
  DrawRecord* r = reinterpret_cast<DrawRecord*>(p);
  r->mode = mode;
  r->n = n;
  r->multi = multi;
  r->arrays = spanCount;
  GLint* outFirsts = reinterpret_cast<GLint*>(p + RangesAt());
  GLsizei* outCounts = reinterpret_cast<GLsizei*>(p + RangesAt() + sizeof(GLint) * size_t(n));
  for (GLsizei i = 0; i < n; ++i) {
    // Element lo is the first one copied, so the firsts are moved down by it: {4, 10} becomes {0,
    // 6}.
    outFirsts[i] = GLint(i64(firsts[i]) - lo);
    outCounts[i] = counts[i];
  }
  u8* bytes = p + RangesAt() + rangeBytes;
  size_t at = 0;
  i32 span = 0;
  for (i32 b = 0; b < blockCount; ++b) {
    const size_t length = size_t(blocks[b].end - blocks[b].begin);
    std::memcpy(bytes + at, blocks[b].begin, length);
    // Spans and blocks are both in address order, so one pass gives each span to the block that
    // contains it. The stride stays as the game set it because the copy keeps the original
    // spacing; in the interleaved example the colour's offset is 16.
    for (; span < spanCount && spans[span].begin < blocks[b].end; ++span) {
      const ArrayState& a = gArrays[spans[span].kind];
      r->array[span] = {spans[span].kind, a.size, a.type, a.stride, at + size_t(spans[span].begin - blocks[b].begin)};
    }
    at += length;
  }
}

void StubDrawArrays(GLenum mode, GLint first, GLsizei count) { RecordDraw(mode, &first, &count, 1, false); }
void StubMultiDrawArrays(GLenum mode, const GLint* firsts, const GLsizei* counts, GLsizei n) {
  RecordDraw(mode, firsts, counts, n, true);
}

// The arrays as the driver has them when the thread starts.
template <typename Fn>
Fn* Proc(const char* name) {
  // Searched by name because the queries ReadArrays needs are not among the qgl* pointers.
  for (i32 i = 0; i < kGL11EntryCount; ++i)
    if (std::strcmp(kGL11Names[i], name) == 0) return reinterpret_cast<Fn*>(gGL11Procs[i]);
  return nullptr;
}

// Queries the driver directly, so it has to run while the context is still current on the calling
// thread, before PlatGLThread_Start.
void ReadArrays() {
  auto isEnabled = Proc<decltype(::glIsEnabled)>("glIsEnabled");
  auto getInteger = Proc<decltype(::glGetIntegerv)>("glGetIntegerv");
  auto getPointer = Proc<decltype(::glGetPointerv)>("glGetPointerv");
  gOtherArrays = false;
  for (ArrayState& a : gArrays) a = ArrayState{};
  if (!isEnabled || !getInteger || !getPointer) {
    gOtherArrays = true;  // unknown: every draw waits
    return;
  }
  struct Names {
    GLenum cap, size, type, stride, pointer;
  };
  const Names names[kArrayKinds] = {
      {GL_VERTEX_ARRAY, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE, GL_VERTEX_ARRAY_POINTER},
      {GL_TEXTURE_COORD_ARRAY, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE, GL_TEXTURE_COORD_ARRAY_STRIDE,
       GL_TEXTURE_COORD_ARRAY_POINTER},
      {GL_COLOR_ARRAY, GL_COLOR_ARRAY_SIZE, GL_COLOR_ARRAY_TYPE, GL_COLOR_ARRAY_STRIDE, GL_COLOR_ARRAY_POINTER},
      {GL_FOG_COORDINATE_ARRAY, 0, GL_FOG_COORDINATE_ARRAY_TYPE, GL_FOG_COORDINATE_ARRAY_STRIDE,
       GL_FOG_COORDINATE_ARRAY_POINTER},
  };
  for (i32 k = 0; k < kArrayKinds; ++k) {
    // A driver without fog coordinates would raise an OpenGL error on these enums; the entry stays
    // disabled with a null pointer.
    if (k == kFogArray && !gRealFogCoordPointer) continue;
    const Names& n = names[k];
    ArrayState& a = gArrays[k];
    a.enabled = isEnabled(n.cap);
    GLint v = 0;
    // A size of 0 in the table marks the fog array, which has no size to query and always one
    // component.
    if (n.size) getInteger(n.size, &v), a.size = v;
    else a.size = 1;
    getInteger(n.type, &v), a.type = GLenum(v);
    getInteger(n.stride, &v), a.stride = v;
    void* p = nullptr;
    getPointer(n.pointer, &p);
    a.pointer = static_cast<const u8*>(p);
  }
  // RecordDraw has no way to copy these arrays, so one of them enabled makes every draw
  // synchronous.
  for (GLenum cap : {GL_NORMAL_ARRAY, GL_INDEX_ARRAY, GL_EDGE_FLAG_ARRAY})
    if (isEnabled(cap)) gOtherArrays = true;
}

// Before the thread lets the context go: the arrays pointed where the game
// pointed them, as if every call had been made on its own thread.
void RunRestoreArrays(void*) {
  for (i32 k = 0; k < kArrayKinds; ++k)
    if (gArrays[k].pointer) PointArray(k, gArrays[k].size, gArrays[k].type, gArrays[k].stride, gArrays[k].pointer);
}

// Must run while the qgl* pointers still hold the driver's entry points. Saved after Record, they
// would be the stubs, and each stub would end up queueing itself.
void SaveReal() {
#define QGL_SAVE(n) gReal##n = qgl##n;
  QGL_CALLED(QGL_SAVE)
#undef QGL_SAVE
  gRealFogCoordf = qglFogCoordf;
  gRealFogCoordPointer = qglFogCoordPointer;
  gRealMultiDrawArrays = qglMultiDrawArrays;
  gRealBuild2DMipmaps = qgluBuild2DMipmaps;
}

void RestoreReal() {
#define QGL_RESTORE(n) qgl##n = gReal##n;
  QGL_CALLED(QGL_RESTORE)
#undef QGL_RESTORE
  qglFogCoordf = gRealFogCoordf;
  qglFogCoordPointer = gRealFogCoordPointer;
  qglMultiDrawArrays = gRealMultiDrawArrays;
  qgluBuild2DMipmaps = gRealBuild2DMipmaps;
}

// The slot's type without its reference is the plain function pointer type that the partial
// specialisation of Queued takes apart into arguments.
template <auto* Slot>
auto QueuedStub() {
  return &Queued<Slot, std::remove_reference_t<decltype(*Slot)>>::Stub;
}
template <auto* Slot>
auto SyncedStub() {
  return &Synced<Slot, std::remove_reference_t<decltype(*Slot)>>::Stub;
}

// Every pointer first gets the plain queued stub, then those whose arguments point at memory are
// replaced. A name added to QGL_CALLED that takes a pointer therefore needs its own line below, or
// its record would hold an address the caller may have reused.
void Record() {
#define QGL_QUEUE(n) qgl##n = QueuedStub<&gReal##n>();
  QGL_CALLED(QGL_QUEUE)
#undef QGL_QUEUE
  qglColor4ubv = StubColor4ubv;
  qglTexCoord2fv = StubTexCoord2fv;
  qglVertex4fv = StubVertex4fv;
  qglFogfv = StubFogfv;
  qglDeleteTextures = StubDeleteTextures;
  qglGenTextures = SyncedStub<&gRealGenTextures>();
  qglReadPixels = SyncedStub<&gRealReadPixels>();
  qglTexImage2D = SyncedStub<&gRealTexImage2D>();
  qglTexSubImage2D = SyncedStub<&gRealTexSubImage2D>();
  qglEnableClientState = StubEnableClientState;
  qglVertexPointer = StubVertexPointer;
  qglTexCoordPointer = StubTexCoordPointer;
  qglColorPointer = StubColorPointer;
  qglDrawArrays = StubDrawArrays;
  // An optional entry point the driver lacks stays null, so callers that test the pointer still
  // see it as absent.
  if (gRealFogCoordf) qglFogCoordf = QueuedStub<&gRealFogCoordf>();
  if (gRealFogCoordPointer) qglFogCoordPointer = StubFogCoordPointer;
  if (gRealMultiDrawArrays) qglMultiDrawArrays = StubMultiDrawArrays;
  if (gRealBuild2DMipmaps) qgluBuild2DMipmaps = SyncedStub<&gRealBuild2DMipmaps>();
}

void RunSwap(void* p) {
  PlatWindow* window;
  // The record holds the pointer's bytes as GL_QueueSwap copied them, so they are copied out the
  // same way.
  std::memcpy(&window, p, sizeof window);
  PlatGL_SwapBuffers(window);
}

}  // namespace

bool GL_StartThread(PlatWindow* window, PlatGLContext* context) {
  if (PlatGLThread_Running() || !window || !context) return false;
  SaveReal();
  ReadArrays();
  // The stubs are installed only once the thread has started; on failure the qgl* pointers are
  // unchanged and calls still go straight to the driver.
  if (!PlatGLThread_Start(window, context)) return false;
  Record();
  return true;
}

void GL_StopThread() {
  if (!PlatGLThread_Running()) return;
  // Recorded last, so it runs after every queued draw, while the game's arrays are still described
  // by gArrays. The qgl* pointers go back to the driver only after the stop, when calls may be
  // made from this thread again.
  PlatGLThread_Record(RunRestoreArrays, 0);
  PlatGLThread_Stop();
  RestoreReal();
}

bool GL_Threaded() { return PlatGLThread_Running(); }

void GL_OnContext(void (*fn)(void*), void* arg) { PlatGLThread_Call(fn, arg); }

// False means nothing was queued, and the caller has to swap by itself.
bool GL_QueueSwap(PlatWindow* window) {
  if (!PlatGLThread_Running()) return false;
  std::memcpy(PlatGLThread_Record(RunSwap, sizeof window), &window, sizeof window);
  PlatGLThread_Submit();
  return true;
}

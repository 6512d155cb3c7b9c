/*
 * Runs recorded OpenGL calls on a second thread by swapping two buffers. The game appends to one;
 * a submit waits until nothing is pending, swaps them and sets the pending flag, and the thread
 * runs the other outside the lock before clearing the flag. Each buffer thus has one user at a
 * time, and the lock covers only the flags and the swap. The context moves to the thread at start
 * and returns to the caller at stop.
 */
#include "platform/glthread.h"

#include "platform/glcontext.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Recorded calls: a header (the routine, the bytes of its arguments) and the
// arguments, each rounded up to 8 bytes.
struct Header {
  PlatGLRun run;
  u64 bytes;
};
static_assert(sizeof(Header) % 8 == 0);

struct Buffer {
  std::unique_ptr<u8[]> data;
  size_t size = 0, capacity = 0;

  // Growing moves the bytes, so a returned pointer holds only until the next Reserve. An empty
  // buffer asked for 100000 bytes starts at 65536 and doubles once to 131072.
  void* Reserve(size_t bytes) {
    const size_t need = size + sizeof(Header) + bytes;
    if (need > capacity) {
      size_t grown = capacity ? capacity * 2 : size_t(64) << 10;
      while (grown < need) grown *= 2;
      std::unique_ptr<u8[]> bigger(new u8[grown]);
      if (size) std::memcpy(bigger.get(), data.get(), size);
      data = std::move(bigger);
      capacity = grown;
    }
    u8* at = data.get() + size;
    size = need;
    return at;
  }
  void RunAll() {
    for (size_t at = 0; at < size;) {
      Header h;
      std::memcpy(&h, data.get() + at, sizeof h);
      h.run(data.get() + at + sizeof h);
      at += sizeof h + h.bytes;
    }
    // The capacity is kept, so later frames reuse the memory.
    size = 0;
  }
};

struct Queue {
  std::mutex lock;
  std::condition_variable work, ran;
  Buffer recording, handed;  // the game's, and the thread's while pending
  bool pending = false, quit = false;
  bool started = false, holds = false;  // the thread ran and made the context current
  std::thread thread;
  PlatWindow* window = nullptr;
  PlatGLContext* context = nullptr;
};
Queue* gQueue = nullptr;

void Loop(Queue* q) {
  const bool holds = PlatGL_MakeCurrent(q->window, q->context);
  {
    std::lock_guard<std::mutex> hold(q->lock);
    q->started = true;
    q->holds = holds;
  }
  q->ran.notify_one();
  if (!holds) return;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(q->lock);
      q->work.wait(hold, [q] { return q->pending || q->quit; });
      // Quit ends the loop only when nothing is pending, so a batch already handed over still
      // runs.
      if (!q->pending) break;
    }
    q->handed.RunAll();
    {
      std::lock_guard<std::mutex> hold(q->lock);
      q->pending = false;
    }
    q->ran.notify_one();
  }
  PlatGL_MakeCurrent(q->window, nullptr);
}

void WaitIdle(Queue* q) {
  std::unique_lock<std::mutex> hold(q->lock);
  q->ran.wait(hold, [q] { return !q->pending; });
}

struct CallArgs {
  void (*fn)(void*);
  void* arg;
};

void RunCall(void* args) {
  CallArgs c;
  std::memcpy(&c, args, sizeof c);
  c.fn(c.arg);
}

}  // namespace

bool PlatGLThread_Start(PlatWindow* window, PlatGLContext* context) {
  if (gQueue || !window || !context) return false;
  const char* env = std::getenv("QUORLANE_GL_THREAD");
  if (env && std::strcmp(env, "0") == 0) return false;
  auto q = std::make_unique<Queue>();
  q->window = window;
  q->context = context;
  // A context is current on one thread at a time.
  if (!PlatGL_MakeCurrent(window, nullptr)) return false;
  try {
    q->thread = std::thread(Loop, q.get());
  } catch (const std::system_error&) {
    PlatGL_MakeCurrent(window, context);
    return false;
  }
  bool holds;
  {
    std::unique_lock<std::mutex> hold(q->lock);
    // The new thread reports whether it got the context; until then the caller cannot know if it
    // must take it back.
    q->ran.wait(hold, [&] { return q->started; });
    holds = q->holds;
  }
  if (!holds) {
    q->thread.join();
    PlatGL_MakeCurrent(window, context);
    return false;
  }
  gQueue = q.release();
  return true;
}

bool PlatGLThread_Running() { return gQueue != nullptr; }

// Needs a running thread. The arguments must be filled in before the next record, which may move
// the buffer.
void* PlatGLThread_Record(PlatGLRun run, size_t bytes) {
  // Rounds up to a multiple of 8 to keep the next header aligned: 13 becomes 16, 16 stays 16.
  bytes = (bytes + 7) & ~size_t(7);
  u8* at = static_cast<u8*>(gQueue->recording.Reserve(bytes));
  const Header h{run, bytes};
  std::memcpy(at, &h, sizeof h);
  return at + sizeof h;
}

void PlatGLThread_Submit() {
  Queue* q = gQueue;
  // With nothing recorded this returns without waiting, so callers that need an idle thread also
  // call WaitIdle.
  if (!q || q->recording.size == 0) return;
  {
    std::unique_lock<std::mutex> hold(q->lock);
    q->ran.wait(hold, [q] { return !q->pending; });
    std::swap(q->recording, q->handed);
    q->pending = true;
  }
  q->work.notify_one();
}

void PlatGLThread_Call(void (*fn)(void*), void* arg) {
  if (!gQueue) {
    fn(arg);
    return;
  }
  const CallArgs c{fn, arg};
  std::memcpy(PlatGLThread_Record(RunCall, sizeof c), &c, sizeof c);
  PlatGLThread_Submit();
  // Blocks until fn has run, so arg may point at the caller's own locals.
  WaitIdle(gQueue);
}

void PlatGLThread_Drain() {
  if (!gQueue) return;
  PlatGLThread_Submit();
  WaitIdle(gQueue);
}

void PlatGLThread_Stop() {
  Queue* q = gQueue;
  if (!q) return;
  PlatGLThread_Submit();
  WaitIdle(q);
  {
    std::lock_guard<std::mutex> hold(q->lock);
    q->quit = true;
  }
  q->work.notify_one();
  // The thread releases the context as it ends, so the join must come before the caller takes it.
  q->thread.join();
  gQueue = nullptr;
  PlatGL_MakeCurrent(q->window, q->context);
  delete q;
}

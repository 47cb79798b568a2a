// The renderer interface the Direct3D 8 front end calls, always under its Direct3D lock. The
// virtual operations keep this order: the front end and every renderer rely on the slots.
#pragma once
#include "gpu/state.h"

namespace gpu {

class Backend {
 public:
  // slots 0 and 1: destructor, deleting destructor
  virtual ~Backend();
  // slot 2: create the device and everything sized by the console back buffer; false on failure.
  virtual bool Init(u32 width, u32 height) = 0;
  // slot 3: console Clear; `rects` is null (whole target) or `count` rectangles of four i32
  // (x1, y1, x2, y2); `flags`: 0x01 depth, 0x02 stencil, 0x10..0x80 the colour channels.
  virtual void Clear(const State& state, u32 count, const u8* rects, u32 flags, u32 colour, float z,
                     u32 stencil) = 0;
  // slot 4: one draw of console primitive type `prim`; `indices` holds `count` 16-bit indices, or
  // is null for a draw of `count` vertices from `start`. The state and indices are copied before
  // the call returns.
  virtual void Draw(const State& state, u32 prim, u32 start, u32 count, const u8* indices) = 0;
  // slot 5: console CopyRects; `rects` and `points` are console addresses (0 when absent).
  virtual void Copy(const Surface& src, const Surface& dst, u32 count, u32 rects, u32 points) = 0;
  // slot 6: show the surface as the finished frame.
  virtual void Present(const Surface& surface, bool four_by_three) = 0;
  // slot 7: make the guest memory at `address` hold what the renderer drew there.
  virtual void Sync(u32 address, u32 second) = 0;
  // slot 8: the same for a lock without waiting (console lock flag 0x20).
  virtual void SyncLate(u32 address) = 0;
  // slot 9: write a finished late copy into guest memory; true when guest memory now holds one.
  virtual bool DeliverLate(u32 address);
  // slot 10: start a late copy of the surface.
  virtual void RecordLate(u32 address);
  // slot 11: submit everything issued so far; it has finished when the call returns.
  virtual void Flush() = 0;
  // slot 12: 768-byte console gamma ramp (256 red, 256 green, 256 blue).
  virtual void SetGamma(const u8* ramp) = 0;
  // slot 13: screen-space ambient occlusion over the current targets, ten float parameters.
  virtual void Occlusion(const State& state, const float* params);
  // slot 14: a number that a later WaitFence can wait for.
  virtual u32 Fence();
  // slot 15: whether the fence has not passed yet.
  virtual bool FencePending(u32 fence);
  // slot 16: block until the fence has passed.
  virtual void WaitFence(u32 fence);
  // slot 17: whether queued work still uses the resource (console address of its header).
  virtual bool Busy(u32 resource);
  // slot 18: block until no queued work uses the resource.
  virtual void WaitResource(u32 resource);

 protected:
  u32 fence_count = 0;  // used only by the default Fence
};

}  // namespace gpu

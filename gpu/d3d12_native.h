// The native Direct3D 12 objects behind the Windows device, for a library that records on the
// device's command list itself (the overlay panel's renderer back end). Windows only; every other
// part of the renderer stays on gpu::Device.
#pragma once
#if defined(_WIN32)
#include "gpu/device.h"

struct ID3D12Device;
struct ID3D12GraphicsCommandList;
struct ID3D12DescriptorHeap;

namespace gpu {

class D3D12Native {
 public:
  virtual ID3D12Device* NativeDevice() = 0;
  // The one command list (the same object for the device's whole life).
  virtual ID3D12GraphicsCommandList* NativeList() = 0;
  // A descriptor heap made by CreateDescriptorHeap, with the CPU and GPU handles (pointer values)
  // of its first descriptor; null when the handle names no heap. The GPU handle is 0 for a heap
  // that is not shader visible.
  virtual ID3D12DescriptorHeap* NativeHeap(DevHandle heap, u64& cpu_start, u64& gpu_start) = 0;

 protected:
  ~D3D12Native() = default;
};

// The native side of `device`, or null when it is not the Direct3D 12 device.
D3D12Native* NativeOf(Device& device);

}  // namespace gpu
#endif

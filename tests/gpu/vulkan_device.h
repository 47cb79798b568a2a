// The graphics device on Vulkan, for the Linux tests: every operation of gpu::Device on a Vulkan
// 1.3 implementation (Mesa's software rasteriser in CI), headless. Offscreen images stand for the
// swap chain; a present copies the shown image into the "window", which tests read back.
//
// What differs from Direct3D 12 is kept inside the device:
// - shaders are SPIR-V made from the renderer's HLSL by glslang's HLSL front end (CompileHlsl
//   below, or the renderer's Linux compiler); the device moves the register classes to bindings
//   of one push-descriptor set (b n -> n, t n -> 16 + n, s n -> 32 + n) and vertex inputs `ATTRn`
//   to location n (vulkan_spirv.h);
// - the Y axis is flipped by a negative viewport height;
// - depth and stencil are views by aspect (plane 1 of a depth-stencil image is its stencil);
// - resource states become image layouts; the creation state is applied at once.
// With the validation layers on, every message they send is kept (Messages) so a test can fail on it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gpu/device.h"

namespace gpu::vk {

constexpr u32 kCbvBinding = 0;
constexpr u32 kSrvBinding = 16;
constexpr u32 kSamplerBinding = 32;

enum class Stage { kVertex, kPixel, kGeometry };

// HLSL text to SPIR-V words as bytes, for the device's pipelines; empty with `log` filled when the
// text does not compile. `entry` is the entry function and the module's entry point.
std::vector<u8> CompileHlsl(const std::string& text, Stage stage, const char* entry, std::string* log);

class VulkanDevice : public Device {
 public:
  // Validation messages received so far (errors and warnings), and clears them.
  virtual std::vector<std::string> TakeMessages() = 0;
  // The last presented picture: width * height B8G8R8A8 pixels, rows top to bottom.
  virtual std::vector<u8> Window(u32& width, u32& height) = 0;
  // Number of presents so far.
  virtual u32 Presents() = 0;
  // Where a device that stops answering is seen: lavapipe cannot be made to lose its device, so
  // a test makes the device's next submission or fence wait answer VK_ERROR_DEVICE_LOST instead of
  // asking Vulkan; from then on the device is lost as after a real loss.
  enum class Loss : u8 { kSubmit, kWait };
  virtual void AnswerLostAt(Loss when) = 0;
};

// A device that is not open yet (call Open). `validation`: load the validation layers whatever
// Open is asked (their absence makes Open fail, so a test never runs unchecked by mistake).
std::unique_ptr<VulkanDevice> MakeVulkanDevice(bool validation);

}  // namespace gpu::vk

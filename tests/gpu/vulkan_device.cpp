// The Vulkan device of the tests (see vulkan_device.h).
#if !defined(_WIN32)
#include "tests/gpu/vulkan_device.h"

#include <vulkan/vulkan.h>

#include "tests/gpu/vulkan_spirv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace gpu::vk {
namespace {

// ---- Direct3D 12 numbers to Vulkan ----

VkFormat Format(u32 f, bool depth = false) {
  switch (f) {
    case 2: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case 3: return VK_FORMAT_R32G32B32A32_UINT;
    case 6: return VK_FORMAT_R32G32B32_SFLOAT;
    case 10: return VK_FORMAT_R16G16B16A16_SFLOAT;
    case 11: return VK_FORMAT_R16G16B16A16_UNORM;
    case 13: return VK_FORMAT_R16G16B16A16_SNORM;
    case 14: return VK_FORMAT_R16G16B16A16_SINT;
    case 16: return VK_FORMAT_R32G32_SFLOAT;
    case 24: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case 28: return VK_FORMAT_R8G8B8A8_UNORM;
    case 30: return VK_FORMAT_R8G8B8A8_UINT;
    case 31: return VK_FORMAT_R8G8B8A8_SNORM;
    case 34: return VK_FORMAT_R16G16_SFLOAT;
    case 35: return VK_FORMAT_R16G16_UNORM;
    case 37: return VK_FORMAT_R16G16_SNORM;
    case 38: return VK_FORMAT_R16G16_SINT;
    case 39: case 40: case 41: return depth ? VK_FORMAT_D32_SFLOAT : VK_FORMAT_R32_SFLOAT;
    case 42: return VK_FORMAT_R32_UINT;
    case 44: case 45: case 46: case 47: return VK_FORMAT_D24_UNORM_S8_UINT;
    case 49: return VK_FORMAT_R8G8_UNORM;
    case 54: return VK_FORMAT_R16_SFLOAT;
    case 55: return VK_FORMAT_D16_UNORM;
    case 56: return VK_FORMAT_R16_UNORM;
    case 57: return VK_FORMAT_R16_UINT;
    case 61: return VK_FORMAT_R8_UNORM;
    case 71: return VK_FORMAT_BC1_RGBA_UNORM_BLOCK;
    case 74: return VK_FORMAT_BC2_UNORM_BLOCK;
    case 77: return VK_FORMAT_BC3_UNORM_BLOCK;
    case 85: return VK_FORMAT_R5G6B5_UNORM_PACK16;
    case 86: return VK_FORMAT_A1R5G5B5_UNORM_PACK16;
    case 87: case 88: return VK_FORMAT_B8G8R8A8_UNORM;
    default: return VK_FORMAT_UNDEFINED;
  }
}

bool IsDepth(VkFormat f) {
  return f == VK_FORMAT_D32_SFLOAT || f == VK_FORMAT_D24_UNORM_S8_UINT || f == VK_FORMAT_D16_UNORM;
}
bool HasStencil(VkFormat f) { return f == VK_FORMAT_D24_UNORM_S8_UINT; }
bool IsBlock(VkFormat f) {
  return f == VK_FORMAT_BC1_RGBA_UNORM_BLOCK || f == VK_FORMAT_BC2_UNORM_BLOCK || f == VK_FORMAT_BC3_UNORM_BLOCK;
}
// Bytes of a texel, or of a 4x4 block.
u32 TexelBytes(VkFormat f, VkImageAspectFlags aspect) {
  switch (f) {
    case VK_FORMAT_R32G32B32A32_SFLOAT: case VK_FORMAT_R32G32B32A32_UINT: return 16;
    case VK_FORMAT_R32G32B32_SFLOAT: return 12;
    case VK_FORMAT_R16G16B16A16_SFLOAT: case VK_FORMAT_R16G16B16A16_UNORM: case VK_FORMAT_R16G16B16A16_SNORM:
    case VK_FORMAT_R16G16B16A16_SINT: case VK_FORMAT_R32G32_SFLOAT: case VK_FORMAT_BC1_RGBA_UNORM_BLOCK: return 8;
    case VK_FORMAT_BC2_UNORM_BLOCK: case VK_FORMAT_BC3_UNORM_BLOCK: return 16;
    case VK_FORMAT_R5G6B5_UNORM_PACK16: case VK_FORMAT_A1R5G5B5_UNORM_PACK16: case VK_FORMAT_R8G8_UNORM:
    case VK_FORMAT_R16_SFLOAT: case VK_FORMAT_R16_UNORM: case VK_FORMAT_R16_UINT: case VK_FORMAT_D16_UNORM: return 2;
    case VK_FORMAT_R8_UNORM: return 1;
    case VK_FORMAT_D24_UNORM_S8_UINT: return (aspect & VK_IMAGE_ASPECT_STENCIL_BIT) ? 1 : 4;
    default: return 4;
  }
}

VkImageLayout Layout(ResState s, bool depth) {
  u32 v = u32(s);
  if (v == 0) return VK_IMAGE_LAYOUT_GENERAL;
  if (v & u32(ResState::RenderTarget)) return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  if (v & u32(ResState::DepthWrite)) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  if (v & u32(ResState::DepthRead)) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
  if (v == u32(ResState::CopyDest) || v == u32(ResState::ResolveDest)) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  if (v == u32(ResState::CopySource) || v == u32(ResState::ResolveSource)) return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  if ((v & ~0xC0u) == 0)
    return depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return VK_IMAGE_LAYOUT_GENERAL;
}

VkBlendFactor Blend(u32 b) {
  static const VkBlendFactor t[20] = {
      VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
      VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA, VK_BLEND_FACTOR_DST_COLOR,
      VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_ZERO,
      VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_CONSTANT_COLOR, VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR,
      VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA,
      VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA};
  return b < 20 ? t[b] : VK_BLEND_FACTOR_ONE;
}
VkBlendOp BlendOp(u32 o) { return o >= 1 && o <= 5 ? VkBlendOp(o - 1) : VK_BLEND_OP_ADD; }
VkCompareOp Compare(u32 c) { return c >= 1 && c <= 8 ? VkCompareOp(c - 1) : VK_COMPARE_OP_ALWAYS; }
VkStencilOp StencilOp(u32 o) { return o >= 1 && o <= 8 ? VkStencilOp(o - 1) : VK_STENCIL_OP_KEEP; }
VkPrimitiveTopology Topology(u32 t) {
  switch (t) {
    case 1: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case 2: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case 3: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case 5: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}
VkSamplerAddressMode Address(u32 a) {
  switch (a) {
    case 2: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case 3: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case 4: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case 5: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

// The serialised root signature: the parameters as four words each, then the input-layout flag.
struct RootWords {
  static std::vector<u8> Write(const RootSignatureDesc& d) {
    std::vector<u8> out;
    auto put = [&](u32 v) { for (int i = 0; i < 4; i++) out.push_back(u8(v >> (8 * i))); };
    put(0x52564B56u);  // "VKVR"
    put(u32(d.params.size()));
    for (const RootParam& p : d.params) {
      put(p.kind);
      put(p.reg);
      put(p.count);
      put(p.pixel_only);
    }
    put(d.input_layout);
    return out;
  }
  static bool Read(const std::vector<u8>& b, RootSignatureDesc& d) {
    size_t at = 0;
    auto get = [&](u32& v) {
      if (at + 4 > b.size()) return false;
      v = u32(b[at]) | u32(b[at + 1]) << 8 | u32(b[at + 2]) << 16 | u32(b[at + 3]) << 24;
      at += 4;
      return true;
    };
    u32 magic = 0, n = 0;
    if (!get(magic) || magic != 0x52564B56u || !get(n) || n > 64) return false;
    d.params.resize(n);
    for (RootParam& p : d.params) {
      u32 k = 0, r = 0, c = 0, px = 0;
      if (!get(k) || !get(r) || !get(c) || !get(px) || k > 2 || c > 16 || r > 15) return false;
      p.kind = RootParam::Kind(k);
      p.reg = r;
      p.count = c;
      p.pixel_only = px != 0;
    }
    u32 il = 0;
    if (!get(il)) return false;
    d.input_layout = il != 0;
    return true;
  }
};

// ---- objects ----

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  u64 size = 0;
  u8* mapped = nullptr;
};
struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  ImageDesc desc;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  u32 layers = 1;  // array layers (1 for 3D)
  bool owned = true;
  // The layout after the commands recorded so far (lists run in the order they are recorded), so a
  // texture in the common state is read, written and copied as Direct3D 12 promotes it.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
};
struct Resource {
  std::shared_ptr<Buffer> buffer;
  std::shared_ptr<Image> image;
};
// A descriptor slot: a view with what it looks at, or a sampler.
struct Descriptor {
  VkImageView view = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  std::shared_ptr<Image> image;
  u32 level = 0, layer = 0;
  VkImageAspectFlags aspect = 0;
  bool read_only = false;
};
struct Heap {
  DescriptorKind kind;
  std::vector<Descriptor> slots;
};
struct Root {
  RootSignatureDesc desc;
  VkDescriptorSetLayout set = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
};
struct Pipeline {
  VkPipeline pipeline = VK_NULL_HANDLE;
  DevHandle root = 0;
  bool vertex_input = false;  // reads vertex buffers (their strides are dynamic state)
};
struct Allocator {
  VkCommandPool pool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> buffers;
  size_t used = 0;
};

// Objects whose destruction waits for the fence value of the work that may still use them.
struct Retired {
  u64 value = 0;
  VkImageView view = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  std::shared_ptr<Image> image;
};

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                         VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data,
                                         void* user);

class Device final : public VulkanDevice {
 public:
  explicit Device(bool validation) : validation_(validation) {}
  ~Device() override {
    if (!device_) {
      DestroyInstance();
      return;
    }
    vkDeviceWaitIdle(device_);
    Purge(UINT64_MAX);
    for (auto& [h, heap] : heaps_)
      for (Descriptor& d : heap.slots) DropDescriptor(d, false);
    heaps_.clear();
    resources_.clear();
    swap_.clear();
    for (auto& [h, p] : pipelines_) vkDestroyPipeline(device_, p.pipeline, nullptr);
    for (auto& [h, r] : roots_) {
      vkDestroyPipelineLayout(device_, r.layout, nullptr);
      vkDestroyDescriptorSetLayout(device_, r.set, nullptr);
    }
    for (auto& [h, a] : allocators_) vkDestroyCommandPool(device_, a.pool, nullptr);
    if (dummy_view_) vkDestroyImageView(device_, dummy_view_, nullptr);
    dummy_.reset();
    if (dummy_sampler_) vkDestroySampler(device_, dummy_sampler_, nullptr);
    if (window_.buffer) FreeBuffer(window_);
    if (timeline_) vkDestroySemaphore(device_, timeline_, nullptr);
    if (once_pool_) vkDestroyCommandPool(device_, once_pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
    DestroyInstance();
  }

  // ---- device and presentation ----
  DeviceOpen Open(bool debug_layer, std::string& adapter) override {
    bool layers = validation_ || debug_layer;
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "kestr tests";
    app.apiVersion = VK_API_VERSION_1_1;
    const char* layer = "VK_LAYER_KHRONOS_validation";
    const char* ext = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledLayerCount = layers ? 1 : 0;
    ici.ppEnabledLayerNames = &layer;
    ici.enabledExtensionCount = layers ? 1 : 0;
    ici.ppEnabledExtensionNames = &ext;
    if (vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) return DeviceOpen::NoFactory;
    if (layers) {
      auto make = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
      VkDebugUtilsMessengerCreateInfoEXT m{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
      m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
      m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
      m.pfnUserCallback = OnMessage;
      m.pUserData = this;
      if (!make || make(instance_, &m, nullptr, &messenger_) != VK_SUCCESS) return DeviceOpen::NoFactory;
    }
    u32 n = 0;
    vkEnumeratePhysicalDevices(instance_, &n, nullptr);
    std::vector<VkPhysicalDevice> gpus(n);
    vkEnumeratePhysicalDevices(instance_, &n, gpus.data());
    if (gpus.empty()) return DeviceOpen::NoDevice;
    physical_ = gpus[0];
    for (VkPhysicalDevice g : gpus) {
      VkPhysicalDeviceProperties p;
      vkGetPhysicalDeviceProperties(g, &p);
      if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) physical_ = g;
    }
    vkGetPhysicalDeviceProperties(physical_, &props_);
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    adapter = props_.deviceName;
    u32 qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qf(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &qn, qf.data());
    family_ = UINT32_MAX;
    for (u32 i = 0; i < qn; i++)
      if (qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
        family_ = i;
        break;
      }
    if (family_ == UINT32_MAX) return DeviceOpen::NoDevice;

    VkPhysicalDeviceFeatures have{};
    vkGetPhysicalDeviceFeatures(physical_, &have);
    VkPhysicalDeviceFeatures want{};
    want.fillModeNonSolid = have.fillModeNonSolid;
    want.depthClamp = have.depthClamp;
    want.samplerAnisotropy = have.samplerAnisotropy;
    want.textureCompressionBC = have.textureCompressionBC;
    want.independentBlend = have.independentBlend;
    want.dualSrcBlend = have.dualSrcBlend;
    want.geometryShader = have.geometryShader;
    anisotropy_ = have.samplerAnisotropy;
    depth_clamp_ = have.depthClamp;
    VkPhysicalDeviceTimelineSemaphoreFeaturesKHR timeline{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_TIMELINE_SEMAPHORE_FEATURES_KHR};
    timeline.timelineSemaphore = VK_TRUE;
    VkPhysicalDeviceDynamicRenderingFeaturesKHR dyn{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DYNAMIC_RENDERING_FEATURES_KHR};
    dyn.dynamicRendering = VK_TRUE;
    dyn.pNext = &timeline;
    VkPhysicalDeviceExtendedDynamicStateFeaturesEXT eds{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTENDED_DYNAMIC_STATE_FEATURES_EXT};
    eds.extendedDynamicState = VK_TRUE;
    eds.pNext = &dyn;
    const char* exts[] = {VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME,    VK_KHR_DEPTH_STENCIL_RESOLVE_EXTENSION_NAME,
                          VK_KHR_CREATE_RENDERPASS_2_EXTENSION_NAME,  VK_KHR_TIMELINE_SEMAPHORE_EXTENSION_NAME,
                          VK_EXT_EXTENDED_DYNAMIC_STATE_EXTENSION_NAME, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
                          VK_KHR_SAMPLER_MIRROR_CLAMP_TO_EDGE_EXTENSION_NAME};
    float prio = 1.0f;
    VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    q.queueFamilyIndex = family_;
    q.queueCount = 1;
    q.pQueuePriorities = &prio;
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.pNext = &eds;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &q;
    dci.enabledExtensionCount = u32(sizeof exts / sizeof exts[0]);
    dci.ppEnabledExtensionNames = exts;
    dci.pEnabledFeatures = &want;
    if (vkCreateDevice(physical_, &dci, nullptr, &device_) != VK_SUCCESS) return DeviceOpen::NoDevice;
    vkGetDeviceQueue(device_, family_, 0, &queue_);
#define KX_LOAD(name) name##_ = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device_, #name))
    KX_LOAD(vkCmdBeginRenderingKHR);
    KX_LOAD(vkCmdEndRenderingKHR);
    KX_LOAD(vkCmdPushDescriptorSetKHR);
    KX_LOAD(vkCmdSetPrimitiveTopologyEXT);
    KX_LOAD(vkCmdBindVertexBuffers2EXT);
    KX_LOAD(vkGetSemaphoreCounterValueKHR);
    KX_LOAD(vkWaitSemaphoresKHR);
#undef KX_LOAD
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = family_;
    vkCreateCommandPool(device_, &pci, nullptr, &once_pool_);
    // Empty slots of a descriptor table read a 1x1 black picture through a point sampler.
    ImageDesc dd;
    dd.format = dxgi::kR8G8B8A8Unorm;
    dd.state = ResState::PixelShaderResource;
    dummy_ = MakeImage(dd);
    if (!dummy_) return DeviceOpen::NoDevice;
    dummy_view_ = MakeView(*dummy_, VK_IMAGE_VIEW_TYPE_2D, dummy_->format, VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1);
    VkSamplerCreateInfo sci{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    vkCreateSampler(device_, &sci, nullptr, &dummy_sampler_);
    return DeviceOpen::Ok;
  }

  bool AllowTearing() override { return false; }
  u32 QualityLevels(u32 format, u32 samples) override {
    VkFormat f = Format(format);
    if (f == VK_FORMAT_UNDEFINED) return 0;
    VkImageFormatProperties p{};
    bool depth = IsDepth(f);
    VkImageUsageFlags usage = depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (vkGetPhysicalDeviceImageFormatProperties(physical_, f, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0, &p) !=
        VK_SUCCESS)
      return 0;
    return (p.sampleCounts & samples) && (samples & (samples - 1)) == 0 ? 1 : 0;
  }

  i32 CreateSwapChain(void*, u32 width, u32 height, bool) override { return MakeSwap(width, height); }
  i32 ResizeSwapChain(u32 width, u32 height, bool) override {
    if (swap_.empty()) return -1;
    // Like Direct3D 12, only references to the buffers themselves stop a resize: a view in a
    // descriptor slot holds none (the device keeps its image alive until the slot is rewritten).
    for (auto& [h, r] : resources_)
      if (r.image && std::find(swap_.begin(), swap_.end(), r.image) != swap_.end()) return -1;
    swap_.clear();
    return MakeSwap(width, height);
  }
  bool SetSrgbColorSpace() override { return true; }
  DevHandle BackBuffer(u32 index) override {
    if (index >= swap_.size()) return 0;
    Resource r;
    r.image = swap_[index];
    return Add(r);
  }
  u32 CurrentBackBuffer() override { return current_; }
  i32 PresentSwapChain(u32, bool) override {
    if (swap_.empty()) return -1;
    // The shown image goes to the window: copied out once the queue has finished its work.
    Image& im = *swap_[current_];
    VkCommandBuffer cb = BeginOnce();
    VkImageLayout shown = im.layout;
    Transition(cb, im, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy c{};
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    c.imageExtent = {im.desc.width, im.desc.height, 1};
    vkCmdCopyImageToBuffer(cb, im.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, window_.buffer, 1, &c);
    Transition(cb, im, shown);
    if (!EndOnce(cb)) return -1;
    std::lock_guard<std::mutex> l(window_lock_);
    window_pixels_.assign(window_.mapped, window_.mapped + u64(im.desc.width) * im.desc.height * 4);
    window_w_ = im.desc.width;
    window_h_ = im.desc.height;
    presents_++;
    current_ = (current_ + 1) % u32(swap_.size());
    return 0;
  }
  bool Lost() override { return lost_; }

  // ---- objects ----
  DevHandle CreateDescriptorHeap(DescriptorKind kind, u32 count, bool) override {
    DevHandle h = next_++;
    heaps_[h] = Heap{kind, std::vector<Descriptor>(count)};
    return h;
  }
  u32 DescriptorIncrement(DescriptorKind) override { return 1; }
  bool SerializeRootSignature(const RootSignatureDesc& desc, std::vector<u8>& out) override {
    out = RootWords::Write(desc);
    return true;
  }
  DevHandle CreateRootSignature(const std::vector<u8>& bytes) override {
    Root r;
    if (!RootWords::Read(bytes, r.desc)) return 0;
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const RootParam& p : r.desc.params) {
      VkShaderStageFlags stages = p.pixel_only ? VK_SHADER_STAGE_FRAGMENT_BIT : VK_SHADER_STAGE_ALL_GRAPHICS;
      u32 count = p.kind == RootParam::kCbv ? 1 : p.count;
      for (u32 i = 0; i < count; i++) {
        VkDescriptorSetLayoutBinding b{};
        b.binding = Binding(p, i);
        b.descriptorType = p.kind == RootParam::kCbv ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                           : p.kind == RootParam::kSrvTable ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE
                                                             : VK_DESCRIPTOR_TYPE_SAMPLER;
        b.descriptorCount = 1;
        b.stageFlags = stages;
        bindings.push_back(b);
      }
    }
    VkDescriptorSetLayoutCreateInfo sl{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    sl.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    sl.bindingCount = u32(bindings.size());
    sl.pBindings = bindings.data();
    if (vkCreateDescriptorSetLayout(device_, &sl, nullptr, &r.set) != VK_SUCCESS) return 0;
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.setLayoutCount = 1;
    pl.pSetLayouts = &r.set;
    if (vkCreatePipelineLayout(device_, &pl, nullptr, &r.layout) != VK_SUCCESS) {
      vkDestroyDescriptorSetLayout(device_, r.set, nullptr);
      return 0;
    }
    DevHandle h = next_++;
    roots_[h] = r;
    return h;
  }

  DevHandle CreatePipeline(const PipelineDesc& p) override {
    auto root = roots_.find(p.root_signature);
    if (root == roots_.end() || p.vs.empty()) return 0;
    std::vector<VkShaderModule> modules;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    std::vector<SpirvPatch> patched;
    patched.reserve(3);
    auto stage = [&](const std::vector<u8>& code, VkShaderStageFlagBits bit) {
      if (code.empty()) return true;
      patched.push_back(PatchSpirv(code, bit == VK_SHADER_STAGE_VERTEX_BIT, kCbvBinding, kSrvBinding, kSamplerBinding));
      if (!patched.back().ok) return false;
      VkShaderModuleCreateInfo m{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
      m.codeSize = patched.back().words.size() * 4;
      m.pCode = patched.back().words.data();
      VkShaderModule mod = VK_NULL_HANDLE;
      if (vkCreateShaderModule(device_, &m, nullptr, &mod) != VK_SUCCESS) return false;
      modules.push_back(mod);
      VkPipelineShaderStageCreateInfo s{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
      s.stage = bit;
      s.module = mod;
      s.pName = patched.back().entry.c_str();
      stages.push_back(s);
      return true;
    };
    bool ok = stage(p.vs, VK_SHADER_STAGE_VERTEX_BIT) && stage(p.gs, VK_SHADER_STAGE_GEOMETRY_BIT) &&
              stage(p.ps, VK_SHADER_STAGE_FRAGMENT_BIT);
    // Vertex input: attribute ATTRn at location n, other semantics by their place in the list.
    std::vector<VkVertexInputAttributeDescription> attrs;
    std::vector<VkVertexInputBindingDescription> binds;
    for (size_t i = 0; i < p.inputs.size(); i++) {
      const InputElement& e = p.inputs[i];
      VkVertexInputAttributeDescription a{};
      a.location = e.semantic == "ATTR" ? e.index : u32(i);
      a.binding = e.slot;
      a.format = Format(e.format);
      a.offset = e.offset;
      attrs.push_back(a);
      if (std::none_of(binds.begin(), binds.end(), [&](auto& b) { return b.binding == e.slot; }))
        binds.push_back({e.slot, 0, VK_VERTEX_INPUT_RATE_VERTEX});
    }
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vi.vertexBindingDescriptionCount = u32(binds.size());
    vi.pVertexBindingDescriptions = binds.data();
    vi.vertexAttributeDescriptionCount = u32(attrs.size());
    vi.pVertexAttributeDescriptions = attrs.data();
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = p.topology_type == 1 ? VK_PRIMITIVE_TOPOLOGY_POINT_LIST
                  : p.topology_type == 2 ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                                         : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = p.fill == 2 ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    rs.cullMode = p.cull == 2 ? VK_CULL_MODE_FRONT_BIT : p.cull == 3 ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    rs.frontFace = p.front_ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    rs.depthBiasEnable = p.depth_bias != 0 || p.slope_bias != 0.0f;
    rs.depthBiasConstantFactor = float(p.depth_bias);
    rs.depthBiasSlopeFactor = p.slope_bias;
    rs.depthClampEnable = !p.depth_clip && depth_clamp_;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VkSampleCountFlagBits(p.samples ? p.samples : 1);
    ms.alphaToCoverageEnable = p.alpha_to_coverage;
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    ds.depthTestEnable = p.depth_enable;
    ds.depthWriteEnable = p.depth_enable && p.depth_write;
    ds.depthCompareOp = Compare(p.depth_func);
    ds.stencilTestEnable = p.stencil_enable;
    auto face = [&](const u32* s) {
      VkStencilOpState o{};
      o.failOp = StencilOp(s[0]);
      o.depthFailOp = StencilOp(s[1]);
      o.passOp = StencilOp(s[2]);
      o.compareOp = Compare(s[3]);
      o.compareMask = p.stencil_read;
      o.writeMask = p.stencil_write;
      return o;
    };
    ds.front = face(p.stencil_front);
    ds.back = face(p.stencil_back);
    VkPipelineColorBlendAttachmentState att[8]{};
    for (u32 i = 0; i < p.rt_count && i < 8; i++) {
      const BlendTarget& b = p.blend[i];
      att[i].blendEnable = b.enable;
      att[i].srcColorBlendFactor = Blend(b.src);
      att[i].dstColorBlendFactor = Blend(b.dst);
      att[i].colorBlendOp = BlendOp(b.op);
      att[i].srcAlphaBlendFactor = Blend(b.src_alpha);
      att[i].dstAlphaBlendFactor = Blend(b.dst_alpha);
      att[i].alphaBlendOp = BlendOp(b.op_alpha);
      att[i].colorWriteMask = b.write_mask & 0xF;
    }
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = std::min(p.rt_count, 8u);
    cb.pAttachments = att;
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT,
                            VK_DYNAMIC_STATE_SCISSOR,
                            VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                            VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                            VK_DYNAMIC_STATE_PRIMITIVE_TOPOLOGY_EXT,
                            VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE_EXT};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    // Strides are set when vertex buffers are bound: a pipeline without vertex input (a full-screen
    // pass) has none to set.
    dy.dynamicStateCount = u32(sizeof dyn / sizeof dyn[0]) - (binds.empty() ? 1 : 0);
    dy.pDynamicStates = dyn;
    VkFormat colours[8];
    for (u32 i = 0; i < 8; i++) colours[i] = Format(i < p.rt_count ? p.rt_formats[i] : 0);
    VkFormat depth = Format(p.dsv_format, true);
    VkPipelineRenderingCreateInfoKHR ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO_KHR};
    ri.colorAttachmentCount = std::min(p.rt_count, 8u);
    ri.pColorAttachmentFormats = colours;
    ri.depthAttachmentFormat = IsDepth(depth) ? depth : VK_FORMAT_UNDEFINED;
    ri.stencilAttachmentFormat = HasStencil(depth) ? depth : VK_FORMAT_UNDEFINED;
    VkGraphicsPipelineCreateInfo gp{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    gp.pNext = &ri;
    gp.stageCount = u32(stages.size());
    gp.pStages = stages.data();
    gp.pVertexInputState = &vi;
    gp.pInputAssemblyState = &ia;
    gp.pViewportState = &vp;
    gp.pRasterizationState = &rs;
    gp.pMultisampleState = &ms;
    gp.pDepthStencilState = &ds;
    gp.pColorBlendState = &cb;
    gp.pDynamicState = &dy;
    gp.layout = root->second.layout;
    VkPipeline pipe = VK_NULL_HANDLE;
    if (ok && vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &gp, nullptr, &pipe) != VK_SUCCESS)
      pipe = VK_NULL_HANDLE;
    for (VkShaderModule m : modules) vkDestroyShaderModule(device_, m, nullptr);
    if (!pipe) return 0;
    DevHandle h = next_++;
    pipelines_[h] = Pipeline{pipe, p.root_signature, !binds.empty()};
    return h;
  }

  DevHandle CreateCommandAllocator() override {
    Allocator a;
    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pci.queueFamilyIndex = family_;
    if (vkCreateCommandPool(device_, &pci, nullptr, &a.pool) != VK_SUCCESS) return 0;
    DevHandle h = next_++;
    allocators_[h] = a;
    return h;
  }
  bool CreateCommandList(DevHandle allocator) override {
    if (!allocators_.count(allocator)) return false;
    ResetList(allocator);
    return list_ != VK_NULL_HANDLE;
  }
  bool CreateFence(u64 initial) override {
    VkSemaphoreTypeCreateInfoKHR t{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO_KHR};
    t.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE_KHR;
    t.initialValue = initial;
    VkSemaphoreCreateInfo s{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    s.pNext = &t;
    signalled_ = initial;
    return vkCreateSemaphore(device_, &s, nullptr, &timeline_) == VK_SUCCESS;
  }
  DevHandle CreateBuffer(const BufferDesc& d) override {
    Buffer b;
    if (!MakeBuffer(d.size, d.heap != HeapKind::Default, b)) return 0;
    Resource r;
    r.buffer = std::shared_ptr<Buffer>(new Buffer(b), [this](Buffer* p) {
      FreeBuffer(*p);
      delete p;
    });
    return Add(r);
  }
  DevHandle CreateImage(const ImageDesc& d) override {
    auto im = MakeImage(d);
    if (!im) return 0;
    Resource r;
    r.image = im;
    return Add(r);
  }
  u8* Map(DevHandle b) override {
    auto it = resources_.find(b);
    return it != resources_.end() && it->second.buffer ? it->second.buffer->mapped : nullptr;
  }
  // Addresses: the handle in the high half, the byte offset in the low half.
  u64 GpuAddress(DevHandle b) override { return resources_.count(b) ? u64(b) << 32 : 0; }
  void Release(DevHandle h) override {
    auto it = resources_.find(h);
    if (it == resources_.end()) return;
    resources_.erase(it);
  }

  void Reserve(DevHandle, u64, u64) override {}
  void Write(DevHandle b, u64 offset, const void* data, u64 size) override {
    auto it = resources_.find(b);
    if (it == resources_.end() || !it->second.buffer || offset + size > it->second.buffer->size) return;
    std::memcpy(it->second.buffer->mapped + offset, data, size_t(size));
  }

  // ---- descriptors ----
  void CreateRtv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override {
    Descriptor* d = Slot(heap, slot);
    auto im = ImageOf(res);
    if (!d || !im) return;
    DropDescriptor(*d, true);
    d->image = im;
    d->level = v ? v->first_level : 0;
    d->layer = v ? v->first_layer : 0;
    d->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    d->view = MakeView(*im, VK_IMAGE_VIEW_TYPE_2D, im->format, d->aspect, d->level, 1, d->layer, 1);
  }
  void CreateDsv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override {
    Descriptor* d = Slot(heap, slot);
    auto im = ImageOf(res);
    if (!d || !im) return;
    DropDescriptor(*d, true);
    d->image = im;
    d->level = v ? v->first_level : 0;
    d->aspect = im->aspect;
    d->read_only = v && v->read_only_depth;
    d->view = MakeView(*im, VK_IMAGE_VIEW_TYPE_2D, im->format, d->aspect, d->level, 1, 0, 1);
  }
  void CreateSrv(DevHandle heap, u32 slot, DevHandle res, const ViewDesc* v) override {
    Descriptor* d = Slot(heap, slot);
    auto im = ImageOf(res);
    if (!d) return;
    DropDescriptor(*d, true);
    if (!im) return;  // a null view reads as the empty slot
    d->image = im;
    VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
    u32 level = 0, levels = im->desc.levels, layer = 0, layers = 1;
    if (im->desc.dim == ImageDesc::k3D) type = VK_IMAGE_VIEW_TYPE_3D;
    else if (im->desc.depth_or_layers == 6 && (!v || v->kind == ViewDesc::kCube)) type = VK_IMAGE_VIEW_TYPE_CUBE, layers = 6;
    if (v) {
      level = v->first_level;
      levels = v->levels;
      if (v->kind == ViewDesc::kTexture2DArray) {
        type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
        layer = v->first_layer;
        layers = v->layers;
      } else if (v->kind == ViewDesc::kCube) {
        type = VK_IMAGE_VIEW_TYPE_CUBE;
        layers = 6;
      } else if (v->kind == ViewDesc::kTexture3D) {
        type = VK_IMAGE_VIEW_TYPE_3D;
      } else if (v->kind == ViewDesc::kTexture2DMS) {
        levels = 1;
      }
    }
    // A depth-stencil image is read by its depth, or its stencil through the second plane's format.
    d->aspect = im->aspect == VK_IMAGE_ASPECT_COLOR_BIT ? VK_IMAGE_ASPECT_COLOR_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
    if (v && HasStencil(im->format) && v->format == 47)  // X24_TYPELESS_G8_UINT
      d->aspect = VK_IMAGE_ASPECT_STENCIL_BIT;
    levels = std::min(levels, im->desc.levels - std::min(level, im->desc.levels - 1));
    d->view = MakeView(*im, type, im->format, d->aspect, level, std::max(levels, 1u), layer, layers);
  }
  void CreateSampler(DevHandle heap, u32 slot, const SamplerDesc& s) override {
    Descriptor* d = Slot(heap, slot);
    if (!d) return;
    DropDescriptor(*d, true);
    VkSamplerCreateInfo c{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    bool aniso = (s.filter & 0x40) != 0;
    c.magFilter = (s.filter & 0x4) || aniso ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    c.minFilter = (s.filter & 0x10) || aniso ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    c.mipmapMode = (s.filter & 0x1) || aniso ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    c.addressModeU = Address(s.address[0]);
    c.addressModeV = Address(s.address[1]);
    c.addressModeW = Address(s.address[2]);
    c.mipLodBias = s.mip_bias;
    c.anisotropyEnable = aniso && anisotropy_;
    c.maxAnisotropy = std::min(float(std::max(s.max_anisotropy, 1u)), props_.limits.maxSamplerAnisotropy);
    c.compareEnable = (s.filter & 0x80) != 0;
    c.compareOp = Compare(s.comparison);
    c.minLod = s.min_lod;
    c.maxLod = std::min(s.max_lod, 1000.0f);
    bool white = s.border[0] > 0.5f;
    c.borderColor = s.border[3] < 0.5f ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                    : white ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE
                            : VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    vkCreateSampler(device_, &c, nullptr, &d->sampler);
  }

  // ---- recording ----
  void Barrier(DevHandle res, ResState before, ResState after) override {
    auto it = resources_.find(res);
    if (it == resources_.end() || !list_) return;
    EndRendering();
    if (it->second.buffer) {
      VkMemoryBarrier m{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
      m.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
      m.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
      vkCmdPipelineBarrier(list_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &m, 0,
                           nullptr, 0, nullptr);
      return;
    }
    Image& im = *it->second.image;
    bool depth = im.aspect != VK_IMAGE_ASPECT_COLOR_BIT;
    (void)before;  // the layout the image has is known here
    Transition(list_, im, Layout(after, depth));
  }
  void SetDescriptorHeaps(DevHandle srv, DevHandle smp) override {
    srv_heap_ = srv;
    sampler_heap_ = smp;
  }
  void SetRootSignature(DevHandle root) override {
    root_ = root;
    tables_.clear();
    cbvs_.clear();
  }
  void SetPipeline(DevHandle p) override { pipeline_ = p; }
  void SetRootCbv(u32 param, u64 address) override { cbvs_[param] = address; }
  void SetRootTable(u32 param, DevHandle heap, u32 slot) override { tables_[param] = {heap, slot}; }
  void SetRenderTargets(DevHandle rtv_heap, const u32* slots, u32 count, DevHandle dsv_heap, i32 dsv) override {
    EndRendering();
    rtvs_.clear();
    for (u32 i = 0; i < count && i < 8; i++) rtvs_.push_back(Slot(rtv_heap, slots[i]));
    dsv_ = dsv >= 0 ? Slot(dsv_heap, u32(dsv)) : nullptr;
  }
  void SetViewport(float x, float y, float w, float h, float min_z, float max_z) override {
    viewport_ = {x, y + h, w, -h, min_z, max_z};
  }
  void SetScissor(i32 l, i32 t, i32 r, i32 b) override {
    scissor_ = {{std::max(l, 0), std::max(t, 0)}, {u32(std::max(r - std::max(l, 0), 0)), u32(std::max(b - std::max(t, 0), 0))}};
  }
  void SetTopology(u32 t) override { topology_ = Topology(t); }
  void SetVertexBuffers(u32 first, u32 count, const VertexBufferView* v) override {
    for (u32 i = 0; i < count && first + i < 16; i++) vbs_[first + i] = v[i];
  }
  void SetIndexBuffer(u64 address, u32, u32 format) override {
    ib_ = address;
    ib_type_ = format == dxgi::kR32Uint ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16;
  }
  void SetStencilRef(u32 ref) override { stencil_ref_ = ref; }
  void SetBlendFactor(const float f[4]) override { std::memcpy(blend_, f, sizeof blend_); }
  void Draw(u32 v, u32 i, u32 fv, u32 fi) override {
    if (PrepareDraw(false)) vkCmdDraw(list_, v, i, fv, fi);
  }
  void DrawIndexed(u32 n, u32 i, u32 fi, i32 bv, u32 fin) override {
    if (PrepareDraw(true)) vkCmdDrawIndexed(list_, n, i, fi, bv, fin);
  }
  void ClearRtv(DevHandle heap, u32 slot, const float colour[4], u32 count, const Rect* rects) override {
    Descriptor* d = Slot(heap, slot);
    if (!d || !d->view || !list_) return;
    EndRendering();
    VkClearAttachment a{};
    a.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    a.colorAttachment = 0;
    std::memcpy(a.clearValue.color.float32, colour, 16);
    ClearIn(d, nullptr, a, count, rects);
  }
  void ClearDsv(DevHandle heap, u32 slot, u32 flags, float depth, u8 stencil, u32 count, const Rect* rects) override {
    Descriptor* d = Slot(heap, slot);
    if (!d || !d->view || !list_) return;
    EndRendering();
    VkClearAttachment a{};
    if (flags & 1) a.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if ((flags & 2) && (d->aspect & VK_IMAGE_ASPECT_STENCIL_BIT)) a.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    if (!a.aspectMask) return;
    a.clearValue.depthStencil = {depth, stencil};
    ClearIn(nullptr, d, a, count, rects);
  }
  void CopyBuffer(DevHandle dst, u64 dst_off, DevHandle src, u64 src_off, u64 size) override {
    Buffer* d = BufferOf(dst);
    Buffer* s = BufferOf(src);
    if (!d || !s || !list_) return;
    EndRendering();
    VkBufferCopy c{src_off, dst_off, size};
    vkCmdCopyBuffer(list_, s->buffer, d->buffer, 1, &c);
  }
  void CopyBufferToImage(DevHandle dst, u32 sub, u32 x, u32 y, u32 z, DevHandle src, const Footprint& f) override {
    auto im = ImageOf(dst);
    Buffer* b = BufferOf(src);
    if (!im || !b || !list_) return;
    EndRendering();
    VkBufferImageCopy c = Region(*im, sub, f);
    c.imageOffset = {i32(x), i32(y), i32(z)};
    vkCmdCopyBufferToImage(list_, b->buffer, im->image, im->layout, 1, &c);
  }
  void CopyImageToBuffer(DevHandle dst, const Footprint& f, DevHandle src, u32 sub, const Box* box) override {
    auto im = ImageOf(src);
    Buffer* b = BufferOf(dst);
    if (!im || !b || !list_) return;
    EndRendering();
    VkBufferImageCopy c = Region(*im, sub, f);
    if (box) {
      c.imageOffset = {i32(box->left), i32(box->top), i32(box->front)};
      c.imageExtent = {box->right - box->left, box->bottom - box->top, box->back - box->front};
    }
    vkCmdCopyImageToBuffer(list_, im->image, im->layout, b->buffer, 1, &c);
  }
  void CopyImage(DevHandle dst, u32 dst_sub, u32 x, u32 y, u32 z, DevHandle src, u32 src_sub, const Box* box) override {
    auto d = ImageOf(dst);
    auto s = ImageOf(src);
    if (!d || !s || !list_) return;
    EndRendering();
    VkImageCopy c{};
    c.srcSubresource = Sub(*s, src_sub);
    c.dstSubresource = Sub(*d, dst_sub);
    c.dstOffset = {i32(x), i32(y), i32(z)};
    u32 level = c.srcSubresource.mipLevel;
    if (box) {
      c.srcOffset = {i32(box->left), i32(box->top), i32(box->front)};
      c.extent = {box->right - box->left, box->bottom - box->top, box->back - box->front};
    } else {
      c.extent = LevelExtent(*s, level);
    }
    vkCmdCopyImage(list_, s->image, s->layout, d->image, d->layout, 1, &c);
  }
  void CopyResource(DevHandle dst, DevHandle src) override {
    auto di = resources_.find(dst), si = resources_.find(src);
    if (di == resources_.end() || si == resources_.end() || !list_) return;
    EndRendering();
    if (di->second.buffer && si->second.buffer) {
      VkBufferCopy c{0, 0, std::min(di->second.buffer->size, si->second.buffer->size)};
      vkCmdCopyBuffer(list_, si->second.buffer->buffer, di->second.buffer->buffer, 1, &c);
      return;
    }
    if (!di->second.image || !si->second.image) return;
    Image& d = *di->second.image;
    Image& s = *si->second.image;
    std::vector<VkImageCopy> regions;
    for (u32 level = 0; level < s.desc.levels; level++) {
      VkImageCopy c{};
      c.srcSubresource = {s.aspect, level, 0, s.layers};
      c.dstSubresource = {d.aspect, level, 0, d.layers};
      c.extent = LevelExtent(s, level);
      regions.push_back(c);
    }
    vkCmdCopyImage(list_, s.image, s.layout, d.image, d.layout, u32(regions.size()), regions.data());
  }
  void Resolve(DevHandle dst, u32 dst_sub, DevHandle src, u32 src_sub, u32) override {
    auto d = ImageOf(dst);
    auto s = ImageOf(src);
    if (!d || !s || !list_) return;
    EndRendering();
    VkImageResolve r{};
    r.srcSubresource = Sub(*s, src_sub);
    r.dstSubresource = Sub(*d, dst_sub);
    r.extent = LevelExtent(*s, r.srcSubresource.mipLevel);
    vkCmdResolveImage(list_, s->image, s->layout, d->image, d->layout, 1, &r);
  }

  // ---- submission ----
  bool ExecuteList() override {
    if (!list_ || lost_) return false;
    EndRendering();
    if (vkEndCommandBuffer(list_) != VK_SUCCESS) return false;
    VkCommandBuffer cb = list_;
    list_ = VK_NULL_HANDLE;
    if (TakeLoss(Loss::kSubmit)) return Check(VK_ERROR_DEVICE_LOST);
    VkSubmitInfo s{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    s.commandBufferCount = 1;
    s.pCommandBuffers = &cb;
    return Check(vkQueueSubmit(queue_, 1, &s, VK_NULL_HANDLE));
  }
  void Signal(u64 value) override {
    VkTimelineSemaphoreSubmitInfoKHR t{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO_KHR};
    t.signalSemaphoreValueCount = 1;
    t.pSignalSemaphoreValues = &value;
    VkSubmitInfo s{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    s.pNext = &t;
    s.signalSemaphoreCount = 1;
    s.pSignalSemaphores = &timeline_;
    if (Check(vkQueueSubmit(queue_, 1, &s, VK_NULL_HANDLE))) signalled_ = std::max(signalled_, value);
  }
  u64 CompletedValue() override {
    u64 v = 0;
    if (!timeline_ || !Check(vkGetSemaphoreCounterValueKHR_(device_, timeline_, &v))) return lost_ ? UINT64_MAX : 0;
    Purge(v);
    return v;
  }
  bool WaitFence(u64 value) override {
    VkSemaphoreWaitInfoKHR w{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO_KHR};
    w.semaphoreCount = 1;
    w.pSemaphores = &timeline_;
    w.pValues = &value;
    for (;;) {
      if (lost_) return false;
      VkResult r = TakeLoss(Loss::kWait) ? VK_ERROR_DEVICE_LOST : vkWaitSemaphoresKHR_(device_, &w, 1000000000ull);
      if (r == VK_SUCCESS) {
        Purge(value);
        return true;
      }
      if (r != VK_TIMEOUT) {
        Check(r);
        return false;
      }
    }
  }
  void ResetAllocator(DevHandle a) override {
    auto it = allocators_.find(a);
    if (it == allocators_.end()) return;
    vkResetCommandPool(device_, it->second.pool, 0);
    it->second.used = 0;
  }
  void ResetList(DevHandle a) override {
    auto it = allocators_.find(a);
    if (it == allocators_.end()) return;
    Allocator& al = it->second;
    if (al.used == al.buffers.size()) {
      VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
      ai.commandPool = al.pool;
      ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      ai.commandBufferCount = 1;
      VkCommandBuffer cb = VK_NULL_HANDLE;
      if (vkAllocateCommandBuffers(device_, &ai, &cb) != VK_SUCCESS) return;
      al.buffers.push_back(cb);
    }
    list_ = al.buffers[al.used++];
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(list_, &bi);
    pipeline_ = 0;
    root_ = 0;
    rendering_ = false;
  }

  // ---- test side ----
  std::vector<std::string> TakeMessages() override {
    std::lock_guard<std::mutex> l(messages_lock_);
    std::vector<std::string> m;
    m.swap(messages_);
    return m;
  }
  std::vector<u8> Window(u32& width, u32& height) override {
    std::lock_guard<std::mutex> l(window_lock_);
    width = window_w_;
    height = window_h_;
    return window_pixels_;
  }
  u32 Presents() override { return presents_; }
  void AnswerLostAt(Loss when) override {
    lose_at_ = when;
    lose_armed_ = true;
  }

  void OnValidation(const char* text) {
    std::lock_guard<std::mutex> l(messages_lock_);
    std::fprintf(stderr, "[vulkan] %s\n", text ? text : "");
    messages_.push_back(text ? text : "");
  }

 private:
  u32 Binding(const RootParam& p, u32 i) const {
    return (p.kind == RootParam::kCbv ? kCbvBinding : p.kind == RootParam::kSrvTable ? kSrvBinding : kSamplerBinding) +
           p.reg + i;
  }

  // Whether the test asked for a loss at this point (once).
  bool TakeLoss(Loss at) {
    if (!lose_armed_ || lose_at_ != at) return false;
    lose_armed_ = false;
    return true;
  }

  bool Check(VkResult r) {
    if (r == VK_ERROR_DEVICE_LOST) lost_ = true;
    return r == VK_SUCCESS;
  }

  u32 MemoryType(u32 bits, VkMemoryPropertyFlags want) {
    for (u32 i = 0; i < memory_.memoryTypeCount; i++)
      if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & want) == want) return i;
    return UINT32_MAX;
  }

  bool MakeBuffer(u64 size, bool host, Buffer& b) {
    VkBufferCreateInfo c{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    c.size = std::max<u64>(size, 4);
    c.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT |
              VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (vkCreateBuffer(device_, &c, nullptr, &b.buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, b.buffer, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = MemoryType(req.memoryTypeBits, host ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                                   VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                                             : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (ai.memoryTypeIndex == UINT32_MAX ||
        vkAllocateMemory(device_, &ai, nullptr, &b.memory) != VK_SUCCESS) {
      vkDestroyBuffer(device_, b.buffer, nullptr);
      b.buffer = VK_NULL_HANDLE;
      return false;
    }
    vkBindBufferMemory(device_, b.buffer, b.memory, 0);
    b.size = size;
    if (host) {
      void* p = nullptr;
      vkMapMemory(device_, b.memory, 0, VK_WHOLE_SIZE, 0, &p);
      b.mapped = static_cast<u8*>(p);
    }
    return true;
  }
  void FreeBuffer(Buffer& b) {
    if (b.mapped) vkUnmapMemory(device_, b.memory);
    vkDestroyBuffer(device_, b.buffer, nullptr);
    vkFreeMemory(device_, b.memory, nullptr);
    b = Buffer{};
  }

  std::shared_ptr<Image> MakeImage(const ImageDesc& d) {
    bool depth_flag = (d.flags & ImageDesc::kDepthStencil) != 0;
    VkFormat f = Format(d.format, depth_flag);
    if (f == VK_FORMAT_UNDEFINED) return nullptr;
    auto im = std::shared_ptr<Image>(new Image, [this](Image* p) {
      if (p->owned) {
        vkDestroyImage(device_, p->image, nullptr);
        vkFreeMemory(device_, p->memory, nullptr);
      }
      delete p;
    });
    im->desc = d;
    im->format = f;
    im->aspect = IsDepth(f) ? (HasStencil(f) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT
                                             : VK_IMAGE_ASPECT_DEPTH_BIT)
                            : VK_IMAGE_ASPECT_COLOR_BIT;
    im->layers = d.dim == ImageDesc::k3D ? 1 : std::max(d.depth_or_layers, 1u);
    VkImageCreateInfo c{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    c.imageType = d.dim == ImageDesc::k3D ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    if (d.dim != ImageDesc::k3D && d.depth_or_layers == 6 && d.samples <= 1) c.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    c.format = f;
    c.extent = {d.width, d.height, d.dim == ImageDesc::k3D ? d.depth_or_layers : 1};
    c.mipLevels = std::max(d.levels, 1u);
    c.arrayLayers = im->layers;
    c.samples = VkSampleCountFlagBits(std::max(d.samples, 1u));
    c.tiling = VK_IMAGE_TILING_OPTIMAL;
    c.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (IsDepth(f)) c.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    else if (!IsBlock(f)) c.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    c.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device_, &c, nullptr, &im->image) != VK_SUCCESS) {
      im->owned = false;
      return nullptr;
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device_, im->image, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = MemoryType(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (ai.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(device_, &ai, nullptr, &im->memory) != VK_SUCCESS) {
      vkDestroyImage(device_, im->image, nullptr);
      im->owned = false;
      return nullptr;
    }
    vkBindImageMemory(device_, im->image, im->memory, 0);
    // The creation state, at once.
    VkCommandBuffer cb = BeginOnce();
    Transition(cb, *im, Layout(d.state, IsDepth(f)));
    if (!EndOnce(cb)) return nullptr;
    return im;
  }

  VkImageView MakeView(const Image& im, VkImageViewType type, VkFormat f, VkImageAspectFlags aspect, u32 level,
                       u32 levels, u32 layer, u32 layers) {
    VkImageViewCreateInfo c{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    c.image = im.image;
    c.viewType = type;
    c.format = f;
    c.subresourceRange = {aspect, level, levels, layer, layers};
    VkImageView v = VK_NULL_HANDLE;
    vkCreateImageView(device_, &c, nullptr, &v);
    return v;
  }

  i32 MakeSwap(u32 width, u32 height) {
    ImageDesc d;
    d.width = width;
    d.height = height;
    d.format = dxgi::kB8G8R8A8Unorm;
    d.flags = ImageDesc::kRenderTarget;
    d.state = ResState::Present;
    for (int i = 0; i < 3; i++) {
      auto im = MakeImage(d);
      if (!im) return -1;
      swap_.push_back(im);
    }
    if (window_.buffer) FreeBuffer(window_);
    if (!MakeBuffer(u64(width) * height * 4, true, window_)) return -1;
    current_ = 0;
    return 0;
  }

  VkCommandBuffer BeginOnce() {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = once_pool_;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(device_, &ai, &cb);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
    return cb;
  }
  // Runs the one-off commands after everything submitted before them, and waits for them.
  bool EndOnce(VkCommandBuffer cb) {
    vkEndCommandBuffer(cb);
    VkSubmitInfo s{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    s.commandBufferCount = 1;
    s.pCommandBuffers = &cb;
    bool ok = Check(vkQueueSubmit(queue_, 1, &s, VK_NULL_HANDLE)) && Check(vkQueueWaitIdle(queue_));
    vkFreeCommandBuffers(device_, once_pool_, 1, &cb);
    return ok;
  }

  // Every earlier command before every later one, the image moved to `to`.
  static void Transition(VkCommandBuffer cb, Image& im, VkImageLayout to) {
    VkImageLayout from = im.layout;
    im.layout = to;
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = from == VK_IMAGE_LAYOUT_UNDEFINED ? 0 : VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = im.image;
    b.subresourceRange = {im.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
  }

  DevHandle Add(const Resource& r) {
    DevHandle h = next_++;
    resources_[h] = r;
    return h;
  }
  std::shared_ptr<Image> ImageOf(DevHandle h) {
    auto it = resources_.find(h);
    return it == resources_.end() ? nullptr : it->second.image;
  }
  Buffer* BufferOf(DevHandle h) {
    auto it = resources_.find(h);
    return it == resources_.end() ? nullptr : it->second.buffer.get();
  }
  // An address from GpuAddress: its buffer and offset.
  Buffer* At(u64 address, u64& offset) {
    offset = address & 0xFFFFFFFFu;
    return BufferOf(DevHandle(address >> 32));
  }
  Descriptor* Slot(DevHandle heap, u32 slot) {
    auto it = heaps_.find(heap);
    if (it == heaps_.end() || slot >= it->second.slots.size()) return nullptr;
    return &it->second.slots[slot];
  }
  // Empties a slot; its objects live on until the work recorded so far has finished.
  void DropDescriptor(Descriptor& d, bool deferred) {
    if (deferred && (d.view || d.sampler)) {
      retired_.push_back(Retired{signalled_ + 1, d.view, d.sampler, d.image});
    } else {
      if (d.view) vkDestroyImageView(device_, d.view, nullptr);
      if (d.sampler) vkDestroySampler(device_, d.sampler, nullptr);
    }
    d = Descriptor{};
  }
  void Purge(u64 completed) {
    auto keep = std::remove_if(retired_.begin(), retired_.end(), [&](Retired& r) {
      if (r.value > completed) return false;
      if (r.view) vkDestroyImageView(device_, r.view, nullptr);
      if (r.sampler) vkDestroySampler(device_, r.sampler, nullptr);
      r.image.reset();
      return true;
    });
    retired_.erase(keep, retired_.end());
  }

  static VkExtent3D LevelExtent(const Image& im, u32 level) {
    u32 depth = im.desc.dim == ImageDesc::k3D ? im.desc.depth_or_layers : 1;
    return {std::max(im.desc.width >> level, 1u), std::max(im.desc.height >> level, 1u), std::max(depth >> level, 1u)};
  }
  // A Direct3D 12 subresource index: level, then layer, then plane (1: stencil).
  static VkImageSubresourceLayers Sub(const Image& im, u32 sub) {
    u32 levels = std::max(im.desc.levels, 1u);
    u32 per_plane = levels * im.layers;
    VkImageSubresourceLayers s{};
    s.mipLevel = sub % levels;
    s.baseArrayLayer = (sub % per_plane) / levels;
    s.layerCount = 1;
    if (im.aspect == VK_IMAGE_ASPECT_COLOR_BIT) s.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    else s.aspectMask = sub >= per_plane ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
    return s;
  }
  static VkBufferImageCopy Region(const Image& im, u32 sub, const Footprint& f) {
    VkBufferImageCopy c{};
    c.bufferOffset = f.offset;
    c.imageSubresource = Sub(im, sub);
    u32 bytes = TexelBytes(im.format, c.imageSubresource.aspectMask);
    u32 block = IsBlock(im.format) ? 4 : 1;
    c.bufferRowLength = f.row_pitch ? f.row_pitch / bytes * block : 0;
    c.bufferImageHeight = f.height;
    c.imageExtent = {f.width, f.height, f.depth};
    return c;
  }

  // Clears inside a one-attachment rendering of the view (the rectangles, or all of it).
  void ClearIn(Descriptor* colour, Descriptor* depth, const VkClearAttachment& a, u32 count, const Rect* rects) {
    Descriptor* d = colour ? colour : depth;
    VkExtent3D e = LevelExtent(*d->image, d->level);
    VkRenderingAttachmentInfoKHR ca{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
    ca.imageView = d->view;
    ca.imageLayout = d->image->layout;
    ca.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    ca.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingInfoKHR ri{VK_STRUCTURE_TYPE_RENDERING_INFO_KHR};
    ri.renderArea = {{0, 0}, {e.width, e.height}};
    ri.layerCount = 1;
    if (colour) {
      ri.colorAttachmentCount = 1;
      ri.pColorAttachments = &ca;
    } else {
      if (d->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ri.pDepthAttachment = &ca;
      if (d->aspect & VK_IMAGE_ASPECT_STENCIL_BIT) ri.pStencilAttachment = &ca;
    }
    std::vector<VkClearRect> r;
    for (u32 i = 0; rects && i < count; i++) {
      i32 x1 = std::clamp<i32>(rects[i].x1, 0, i32(e.width)), x2 = std::clamp<i32>(rects[i].x2, 0, i32(e.width));
      i32 y1 = std::clamp<i32>(rects[i].y1, 0, i32(e.height)), y2 = std::clamp<i32>(rects[i].y2, 0, i32(e.height));
      if (x2 > x1 && y2 > y1) r.push_back({{{x1, y1}, {u32(x2 - x1), u32(y2 - y1)}}, 0, 1});
    }
    if (!rects || count == 0) r.push_back({{{0, 0}, {e.width, e.height}}, 0, 1});
    if (r.empty()) return;
    vkCmdBeginRenderingKHR_(list_, &ri);
    vkCmdClearAttachments(list_, 1, &a, u32(r.size()), r.data());
    vkCmdEndRenderingKHR_(list_);
  }

  void EndRendering() {
    if (rendering_ && list_) vkCmdEndRenderingKHR_(list_);
    rendering_ = false;
  }

  bool PrepareDraw(bool indexed) {
    auto pit = pipelines_.find(pipeline_);
    auto rit = roots_.find(root_);
    if (!list_ || pit == pipelines_.end() || rit == roots_.end()) return false;
    if (!rendering_) {
      VkRenderingAttachmentInfoKHR colours[8];
      u32 n = 0;
      u32 w = UINT32_MAX, h = UINT32_MAX;
      for (Descriptor* d : rtvs_) {
        VkRenderingAttachmentInfoKHR a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
        if (d && d->view) {
          a.imageView = d->view;
          a.imageLayout = d->image->layout;
          a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
          a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
          VkExtent3D e = LevelExtent(*d->image, d->level);
          w = std::min(w, e.width);
          h = std::min(h, e.height);
        }
        colours[n++] = a;
      }
      VkRenderingAttachmentInfoKHR ds{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO_KHR};
      VkRenderingInfoKHR ri{VK_STRUCTURE_TYPE_RENDERING_INFO_KHR};
      if (dsv_ && dsv_->view) {
        ds.imageView = dsv_->view;
        ds.imageLayout = dsv_->image->layout;
        ds.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        ds.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        if (dsv_->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ri.pDepthAttachment = &ds;
        if (dsv_->aspect & VK_IMAGE_ASPECT_STENCIL_BIT) ri.pStencilAttachment = &ds;
        VkExtent3D e = LevelExtent(*dsv_->image, dsv_->level);
        w = std::min(w, e.width);
        h = std::min(h, e.height);
      }
      if (w == UINT32_MAX) return false;
      ri.renderArea = {{0, 0}, {w, h}};
      ri.layerCount = 1;
      ri.colorAttachmentCount = n;
      ri.pColorAttachments = colours;
      vkCmdBeginRenderingKHR_(list_, &ri);
      rendering_ = true;
      target_w_ = w;
      target_h_ = h;
    }
    vkCmdBindPipeline(list_, VK_PIPELINE_BIND_POINT_GRAPHICS, pit->second.pipeline);
    // Root parameters as push descriptors.
    const Root& root = rit->second;
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> bufs;
    std::vector<VkDescriptorImageInfo> imgs;
    bufs.reserve(root.desc.params.size());
    imgs.reserve(64);
    for (u32 i = 0; i < root.desc.params.size(); i++) {
      const RootParam& p = root.desc.params[i];
      if (p.kind == RootParam::kCbv) {
        auto c = cbvs_.find(i);
        u64 off = 0;
        Buffer* b = c == cbvs_.end() ? nullptr : At(c->second, off);
        if (!b || off >= b->size) continue;
        bufs.push_back({b->buffer, off, std::min<u64>(b->size - off, props_.limits.maxUniformBufferRange)});
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = Binding(p, 0);
        w.descriptorCount = 1;
        w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        w.pBufferInfo = &bufs.back();
        writes.push_back(w);
        continue;
      }
      auto t = tables_.find(i);
      for (u32 k = 0; k < p.count; k++) {
        Descriptor* d = t == tables_.end() ? nullptr : Slot(t->second.first, t->second.second + k);
        VkDescriptorImageInfo info{};
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstBinding = Binding(p, k);
        w.descriptorCount = 1;
        if (p.kind == RootParam::kSrvTable) {
          bool have = d && d->view;
          info.imageView = have ? d->view : dummy_view_;
          info.imageLayout = have ? d->image->layout : dummy_->layout;
          w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        } else {
          info.sampler = d && d->sampler ? d->sampler : dummy_sampler_;
          w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        }
        imgs.push_back(info);
        w.pImageInfo = &imgs.back();
        writes.push_back(w);
      }
    }
    if (!writes.empty())
      vkCmdPushDescriptorSetKHR_(list_, VK_PIPELINE_BIND_POINT_GRAPHICS, root.layout, 0, u32(writes.size()),
                                 writes.data());
    vkCmdSetViewport(list_, 0, 1, &viewport_);
    VkRect2D sc = scissor_;
    sc.extent.width = std::min<u32>(sc.extent.width, target_w_ > u32(sc.offset.x) ? target_w_ - sc.offset.x : 0);
    sc.extent.height = std::min<u32>(sc.extent.height, target_h_ > u32(sc.offset.y) ? target_h_ - sc.offset.y : 0);
    vkCmdSetScissor(list_, 0, 1, &sc);
    vkCmdSetStencilReference(list_, VK_STENCIL_FACE_FRONT_AND_BACK, stencil_ref_);
    vkCmdSetBlendConstants(list_, blend_);
    vkCmdSetPrimitiveTopologyEXT_(list_, topology_);
    for (u32 i = 0; i < 16 && pit->second.vertex_input; i++) {
      if (!vbs_[i].address) continue;
      u64 off = 0;
      Buffer* b = At(vbs_[i].address, off);
      if (!b) continue;
      VkDeviceSize o = off, size = std::min<u64>(vbs_[i].size, b->size - std::min(off, b->size)), stride = vbs_[i].stride;
      vkCmdBindVertexBuffers2EXT_(list_, i, 1, &b->buffer, &o, &size, &stride);
    }
    if (indexed) {
      u64 off = 0;
      Buffer* b = At(ib_, off);
      if (!b) return false;
      vkCmdBindIndexBuffer(list_, b->buffer, off, ib_type_);
    }
    return true;
  }

  void DestroyInstance() {
    if (messenger_) {
      auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy) destroy(instance_, messenger_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
  }

  bool validation_;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties props_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  u32 family_ = 0;
  bool anisotropy_ = false, depth_clamp_ = false;
  bool lost_ = false;
  bool lose_armed_ = false;
  Loss lose_at_ = Loss::kSubmit;
  PFN_vkCmdBeginRenderingKHR vkCmdBeginRenderingKHR_ = nullptr;
  PFN_vkCmdEndRenderingKHR vkCmdEndRenderingKHR_ = nullptr;
  PFN_vkCmdPushDescriptorSetKHR vkCmdPushDescriptorSetKHR_ = nullptr;
  PFN_vkCmdSetPrimitiveTopologyEXT vkCmdSetPrimitiveTopologyEXT_ = nullptr;
  PFN_vkCmdBindVertexBuffers2EXT vkCmdBindVertexBuffers2EXT_ = nullptr;
  PFN_vkGetSemaphoreCounterValueKHR vkGetSemaphoreCounterValueKHR_ = nullptr;
  PFN_vkWaitSemaphoresKHR vkWaitSemaphoresKHR_ = nullptr;

  VkCommandPool once_pool_ = VK_NULL_HANDLE;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  u64 signalled_ = 0;
  std::shared_ptr<Image> dummy_;
  VkImageView dummy_view_ = VK_NULL_HANDLE;
  VkSampler dummy_sampler_ = VK_NULL_HANDLE;

  std::unordered_map<DevHandle, Resource> resources_;
  std::unordered_map<DevHandle, Heap> heaps_;
  std::unordered_map<DevHandle, Root> roots_;
  std::unordered_map<DevHandle, Pipeline> pipelines_;
  std::unordered_map<DevHandle, Allocator> allocators_;
  std::vector<Retired> retired_;
  DevHandle next_ = 1;

  std::vector<std::shared_ptr<Image>> swap_;
  u32 current_ = 0;
  Buffer window_;
  std::mutex window_lock_;
  std::vector<u8> window_pixels_;
  u32 window_w_ = 0, window_h_ = 0, presents_ = 0;

  // The command list and its state.
  VkCommandBuffer list_ = VK_NULL_HANDLE;
  bool rendering_ = false;
  u32 target_w_ = 0, target_h_ = 0;
  DevHandle srv_heap_ = 0, sampler_heap_ = 0, root_ = 0, pipeline_ = 0;
  std::map<u32, u64> cbvs_;
  std::map<u32, std::pair<DevHandle, u32>> tables_;
  std::vector<Descriptor*> rtvs_;
  Descriptor* dsv_ = nullptr;
  VkViewport viewport_{};
  VkRect2D scissor_{};
  VkPrimitiveTopology topology_ = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VertexBufferView vbs_[16]{};
  u64 ib_ = 0;
  VkIndexType ib_type_ = VK_INDEX_TYPE_UINT16;
  u32 stencil_ref_ = 0;
  float blend_[4] = {};

  std::mutex messages_lock_;
  std::vector<std::string> messages_;
};

VKAPI_ATTR VkBool32 VKAPI_CALL OnMessage(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                         const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
  static_cast<Device*>(user)->OnValidation(data ? data->pMessage : nullptr);
  return VK_FALSE;
}

}  // namespace

std::unique_ptr<VulkanDevice> MakeVulkanDevice(bool validation) { return std::make_unique<Device>(validation); }

}  // namespace gpu::vk
#endif

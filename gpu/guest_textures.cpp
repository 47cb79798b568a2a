// Guest textures: one host texture per guest texture (and palette), checked at most once a frame by
// a cheap content hash, decoded and uploaded level by level when the guest picture changed, with
// the replacement pictures put in place where they apply.
#include <cstring>
#include <vector>

#include "gpu/d3d12_backend.h"
#include "gpu/dirty.h"
#include "gpu/draw_host.h"
#include "gpu/guest_range.h"
#include "gpu/hd_textures.h"
#include "guest/gx.h"

namespace gpu {

namespace {

constexpr u64 kSizeSeed = 0x14650fb0739d0383ull;
constexpr u64 kHdMix = 0x48445445585431ull;
constexpr u32 kGreyPanelHash = 0xAE31DA34u;

bool IsPromptKey(u64 key) { return (key & kPromptKeyBit) && (key & ~kPromptKeyBit) <= 18; }

bool PromptCandidate(const TextureDesc& d) {
  return (d.format == 0x0F && d.width == 32 && d.height == 32) || (d.format == 0x0B && d.width == 512 && d.height == 64);
}

// Rows and bytes per row of one level of a host texture.
void LevelRows(u32 format, u32 width, u32 height, u32& rows, u32& row_size, u32& fp_width, u32& fp_height) {
  u32 block = format == dxgi::kBC1Unorm ? 8 : (format == dxgi::kBC2Unorm || format == dxgi::kBC3Unorm) ? 16 : 0;
  if (block) {
    rows = (height + 3) / 4;
    row_size = (width + 3) / 4 * block;
    fp_width = (width + 3) & ~3u;
    fp_height = (height + 3) & ~3u;
  } else {
    rows = height;
    row_size = width * 4;
    fp_width = width;
    fp_height = height;
  }
}

}  // namespace

u32 HostTextureFormat(const FormatInfo& info) {
  switch (info.kind) {
    case kKindBc1: return dxgi::kBC1Unorm;
    case kKindBc2: return dxgi::kBC2Unorm;
    case kKindBc3: return dxgi::kBC3Unorm;
    case kKindDepth: return dxgi::kR32Float;
    default: return dxgi::kB8G8R8A8Unorm;
  }
}

u64 TextureContentHash(const u8* texels, u32 size) {
  u64 h = Hash(&size, 4, kSizeSeed);
  if (size <= 65536) return Hash(texels, size, h);
  for (u64 j = 0; j < 64; j++) h = Hash(texels + j * (u64(size) - 64) / 63, 64, h);
  return h;
}

void ResetStage(DrawTextures& t, u32 stage) {
  t.info.stage[stage] = TexStage{0, 0, 0, 0};
  t.view[stage] = ViewDesc{};
  t.view[stage].format = dxgi::kB8G8R8A8Unorm;
  t.view[stage].kind = ViewDesc::kTexture2D;
  t.view[stage].levels = 1;
  t.is_target[stage] = 0;
  t.stretch[stage] = 0.0f;
  t.resource[stage] = 0;
  t.desc[stage] = TextureDesc{};
  t.described[stage] = false;
}

bool D3D12Backend::CreateTexture(Tex& tex, const TextureDesc& desc, const FormatInfo& info) {
  if (tex.resource) {
    Retire(tex.resource);
    tex.resource = 0;
  }
  tex.desc = desc;
  tex.format = HostTextureFormat(info);
  tex.content_hash = tex.checked_frame = tex.replacement = 0;
  u32 w = desc.width, h = desc.height, levels = desc.levels ? desc.levels : 1;
  if (info.compressed && (w % 4 || h % 4)) {
    w = (w + 3) & ~3u;
    h = (h + 3) & ~3u;
    levels = 1;
  }
  ImageDesc d;
  d.dim = desc.depth > 1 ? ImageDesc::k3D : ImageDesc::k2D;
  d.width = w;
  d.height = h;
  d.depth_or_layers = desc.cube ? 6 : desc.depth;
  d.levels = levels;
  d.format = tex.format;
  d.state = ResState::CopyDest;
  DevHandle r = device_->CreateImage(d);
  if (!r) {
    textures.erase(binding_key);  // `tex` is gone with it
    return false;
  }
  tex.resource = r;
  tex.levels = levels;
  tex.host_width = w;
  tex.host_height = h;
  tex.host_depth = desc.depth > 1 ? desc.depth : 1;
  return true;
}

// The footprint of one level of a host texture in upload memory, with its rows and bytes per row.
static Footprint LevelFootprint(const Tex& tex, u32 level, u32& rows, u32& row_size) {
  u32 w = tex.host_width >> level, h = tex.host_height >> level, depth = tex.host_depth >> level;
  if (!w) w = 1;
  if (!h) h = 1;
  if (!depth) depth = 1;
  Footprint fp;
  LevelRows(tex.format, w, h, rows, row_size, fp.width, fp.height);
  fp.depth = depth;
  fp.format = tex.format;
  fp.row_pitch = (row_size + 255) & ~255u;
  return fp;
}

void D3D12Backend::UploadTextureLevel(Tex& tex, u32 slice, u32 level, const LevelDecoder& data) {
  u32 rows, row_size;
  Footprint fp = LevelFootprint(tex, level, rows, row_size);
  const u32 depth = fp.depth;
  if (data.row_bytes() != row_size || u64(data.rows()) != u64(rows) * depth) {
    // The decoded level and the host level differ in shape (or nothing was decoded): the rows are
    // matched up through a whole decoded level.
    std::vector<u8> bytes(size_t(data.rows()) * data.row_bytes());
    data.Rows(0, data.rows(), bytes.data(), data.row_bytes());
    UploadTextureLevel(tex, slice, level, bytes.data(), bytes.size(), data.row_bytes());
    return;
  }
  UploadSlice s = Upload(u64(fp.row_pitch) * rows * depth, 512);
  if (!s) return;
  fp.offset = s.offset;
  data.Bands(band_scratch, [&](u32 first, u32 n, const u8* p, size_t pitch) {
    if (fp.row_pitch == row_size && pitch == row_size) {
      Fill(s, u64(first) * row_size, p, u64(n) * row_size);
    } else {
      for (u32 i = 0; i < n; i++) Fill(s, u64(first + i) * fp.row_pitch, p + i * pitch, row_size);
    }
  });
  device_->CopyBufferToImage(tex.resource, level + slice * tex.levels, 0, 0, 0, s.resource, fp);
}

void D3D12Backend::UploadTextureLevel(Tex& tex, u32 slice, u32 level, const u8* bytes, size_t size, u32 row_pitch) {
  u32 rows, row_size;
  Footprint fp = LevelFootprint(tex, level, rows, row_size);
  const u32 depth = fp.depth;
  UploadSlice s = Upload(u64(fp.row_pitch) * rows * depth, 512);
  if (!s) return;
  fp.offset = s.offset;
  u64 available = row_pitch ? size / row_pitch / depth : 0;
  u32 copy = row_pitch < row_size ? row_pitch : row_size;
  std::vector<u8> zeros(row_size, 0);
  for (u32 z = 0; z < depth; z++)
    for (u32 r = 0; r < rows; r++) {
      u64 at = (u64(z) * rows + r) * fp.row_pitch;
      if (r < available) {
        Fill(s, at, bytes + (u64(z) * available + r) * row_pitch, copy);
        if (copy < row_size) Fill(s, at + copy, zeros.data(), row_size - copy);
      } else {
        Fill(s, at, zeros.data(), row_size);
      }
    }
  device_->CopyBufferToImage(tex.resource, level + slice * tex.levels, 0, 0, 0, s.resource, fp);
}

bool D3D12Backend::BindHdTexture(Tex& tex, const TextureDesc& desc, u64 key, const u32* palette) {
  Picture pic;
  // Half of all file hashes have the top bit set too: only the 19 prompt keys themselves are prompts.
  if (!IsPromptKey(key)) {
    if (!LoadHdFile(Hd(), key, pic)) return false;
  } else {
    u32 row = u32(key & 0xFF);
    std::vector<u8> decoded;
    u32 pitch = 0, rows = 0;
    if (kPromptButtons[row].code == 102 && palette && desc.address &&
        GuestRangeOk(desc.address, LevelSize(desc, 0)) &&
        DecodeLevel(desc, 0, 0, gx::hp(desc.address), LevelSize(desc, 0), palette, decoded, pitch))
      rows = pitch ? u32(decoded.size() / pitch) : 0;
    if (!BuildPromptPicture(row, decoded.empty() ? nullptr : decoded.data(), pitch, rows, pic)) return false;
  }
  std::vector<Picture> chain = MipChain(pic);
  if (tex.resource) {
    Retire(tex.resource);
    tex.resource = 0;
  }
  tex.desc = desc;
  tex.format = dxgi::kB8G8R8A8Unorm;
  tex.levels = u32(chain.size());
  tex.content_hash = tex.checked_frame = tex.replacement = 0;
  ImageDesc d;
  d.width = pic.width;
  d.height = pic.height;
  d.levels = tex.levels;
  d.format = dxgi::kB8G8R8A8Unorm;
  d.state = ResState::CopyDest;
  tex.resource = device_->CreateImage(d);
  if (!tex.resource) return false;
  tex.host_width = pic.width;
  tex.host_height = pic.height;
  tex.host_depth = 1;
  for (u32 l = 0; l < chain.size(); l++)
    UploadTextureLevel(tex, 0, l, chain[l].bgra.data(), chain[l].bgra.size(), chain[l].width * 4);
  device_->Barrier(tex.resource, ResState::CopyDest, ResState::PixelShaderResource);
  tex.replacement = key;
  return true;
}

DevHandle D3D12Backend::BindGuestTexture(u32 stage, const TextureDesc& desc, const FormatInfo& info, DrawTextures& out,
                                         u32 palette) {
  const DrawHost& host = Draws();
  u64 key = TextureKey(palette, desc.address);
  binding_key = key;
  Tex& tex = textures.try_emplace(key).first->second;
  u32 size = TotalSize(desc);
  // Texels and palette must lie in guest memory before anything reads them.
  bool has_data = desc.address != 0 && GuestRangeOk(desc.address, size);
  if (!has_data || (palette && !GuestRangeOk(palette, 1024))) {
    if (!tex.resource) textures.erase(key);
    return 0;
  }
  bool reuse = false;
  bool checked = false;
  if (tex.resource && tex.desc.format == desc.format && tex.desc.width == desc.width &&
      tex.desc.height == desc.height && tex.desc.depth == desc.depth && tex.desc.levels == desc.levels &&
      tex.desc.cube == desc.cube && tex.desc.pitch == desc.pitch) {
    if (tex.checked_frame == frame_serial_ + 1) checked = true;
    reuse = true;
  } else if (!CreateTexture(tex, desc, info)) {
    return 0;
  }
  if (!checked) {
    tex.checked_frame = frame_serial_ + 1;
    const u8* texels = gx::hp(desc.address);
    u64 h = TextureContentHash(texels, size) ^ DirtyEpoch(desc.address);
    if (palette) h ^= 31 * Hash(gx::hp(palette), 1024, kSizeSeed);
    bool hd = host.hd_textures();
    u64 v = hd ? h ^ kHdMix : h;
    bool candidate = PromptCandidate(desc);
    bool kbm = candidate && host.prompts_kbm();
    if (candidate) {
      if (kbm) {
        for (u64 j = 0; j < 24; j++) v ^= u64(host.key_binding(unsigned(j))) * (0x9E3779B97F4A7C15ull >> j) ^ (j << 40);
      } else {
        v ^= 0x50414442ull;
      }
    }
    if (!(reuse && v == tex.content_hash)) {
      u32 level0 = LevelSize(desc, 0);
      u64 replacement = 0;
      if (kbm && !desc.cube && desc.depth == 1) {
        u32 h32 = Fnv1a32(texels, level0);
        for (u32 row = 0; row < 19; row++)
          if (kPromptButtons[row].hash == h32) {
            replacement = row | kPromptKeyBit;
            break;
          }
      }
      if (!replacement && !palette && hd && !desc.cube && desc.depth == 1 && !desc.linear) {
        HdIndex& index = Hd();
        if (index.sizes.count(HdSizeKey(desc.format, desc.width, desc.height))) {
          u64 h64 = Fnv1a64(texels, level0);
          bool found = index.files.count(h64) != 0;
          if (index.trace)
            LogQrvt("[HDTEX] %02X %ux%u at %08X hash %016llX %s", desc.format, desc.width, desc.height, desc.address,
                    (unsigned long long)h64, found ? "replaced" : "no file");
          if (found && h64) replacement = h64;
        }
      }
      bool placed = false;
      if (replacement) {
        // The same HD file is not read again; a prompt is redrawn, as the key it shows may have changed.
        if (replacement == tex.replacement && reuse && !IsPromptKey(replacement)) {
          placed = true;
        } else if (BindHdTexture(tex, desc, replacement, palette ? reinterpret_cast<const u32*>(gx::hp(palette)) : nullptr)) {
          placed = true;
        } else if (!tex.resource) {
          if (!CreateTexture(tex, desc, info)) return 0;
          reuse = false;
        }
      }
      if (!placed) {
        // The guest picture itself.
        if (tex.replacement) {
          if (!CreateTexture(tex, desc, info)) return 0;
        } else if (reuse) {
          device_->Barrier(tex.resource, ResState::PixelShaderResource, ResState::CopyDest);
        }
        for (auto it = fixes.lever_panels.begin(); it != fixes.lever_panels.end();)
          it = u32(it->first >> 32) == desc.address ? fixes.lever_panels.erase(it) : std::next(it);
        if (desc.format == 0x0E && desc.width == 128 && desc.height == 32 && !desc.cube &&
            Fnv1a32(texels, level0) == kGreyPanelHash) {
          fixes.grey_pictures.insert(desc.address);
          fixes.last_grey = 0;
        } else {
          fixes.grey_pictures.erase(desc.address);
        }
        const u32* pal = palette ? reinterpret_cast<const u32*>(gx::hp(palette)) : nullptr;
        LevelDecoder decoder;
        for (u32 face = 0; face < (desc.cube ? 6u : 1u); face++)
          for (u32 level = 0; level < tex.levels; level++) {
            decoder.Begin(desc, level, face, texels, size, pal);  // a level too large uploads as zeros
            UploadTextureLevel(tex, face, level, decoder);
          }
        device_->Barrier(tex.resource, ResState::CopyDest, ResState::PixelShaderResource);
      }
      tex.checked_frame = frame_serial_ + 1;
      tex.content_hash = v;
    }
  }
  ViewDesc& view = out.view[stage];
  view.format = tex.format;
  if (desc.cube) view.kind = ViewDesc::kCube;
  else if (desc.depth > 1) view.kind = ViewDesc::kTexture3D;
  view.levels = tex.levels;
  if (info.depth) out.info.stage[stage].shadow = (desc.format == 0x2C || desc.format == 0x30) ? 2 : 1;
  out.resource[stage] = tex.resource;
  return tex.resource;
}

void D3D12Backend::EvictTextures() {
  if (frame_serial_ % 60 != 0 || textures.size() <= 2048) return;
  for (auto it = textures.begin(); it != textures.end();) {
    if (it->second.checked_frame + 600 < frame_serial_) {
      Retire(it->second.resource);
      it = textures.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace gpu

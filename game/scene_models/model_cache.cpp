// Loading models by name: the 32-bucket cache of masters, instances handed out from it, kept file
// images re-parsed for models whose data cannot be shared, and the model's companion light list.
#include <string>

#include "game/scene_models/scene_models.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(0013A060);  // file system: read a whole file (name, heap, buffer*, size*, 0, 0)
GX_DECL(0002BFF0);  // SceneModel factory
GX_DECL(0002CAC0);  // parse a memory image
GX_DECL(0002C090);  // new instance of a master
GX_DECL(0005C1D0);  // SmallString: assign
GX_DECL(00027A50);  // variant texture pass
GX_DECL(0003A1D0);  // material manager
GX_DECL(0003B5A0);  // material manager: register a model by name
GX_DECL(000284D0);  // post-load pass
GX_DECL(00044DA0);  // ModelLightList: constructor
GX_DECL(00044DC0);  // ModelLightList: destructor
GX_DECL(000452C0);  // ModelLightList: load from a file (name)
GX_DECL(000453B0);  // ModelLightList: build from a model
GX_DECL(00045290);  // ModelLightList: register its lights
GX_DECL(00027F10);
GX_DECL(00027A00);
GX_DECL(0002CB70);
GX_DECL(0002B420);
GX_DECL(000283A0);

namespace {
constexpr va kLastName = 0x30F538, kBuckets = 0x30F638, kArmed = 0x30F6D3, kEmpty = 0x2C81CC;
constexpr va kCompanion = 0x30F730, kPrefix = 0x2CA7A4, kSuffix = 0x2CA79C, kWorldText = 0x30FC44,
             kOverride = 0x30FE44, kWorldA = 0x31004C, kWorldB = 0x310044;
constexpr u32 kNameCopy = 256, kCompanionSize = 256;

va name_or_empty(va m) {
  va s = ld<u32>(m + kName);
  return s ? s : kEmpty;
}
}  // namespace

GX_FN(00027F10, 0) {  // bucket of a name
  i32 sum = 0;
  for (va p = f.arg(0); ld<u8>(p); p++) {
    i32 c = static_cast<i8>(ld<u8>(p));
    if (c >= 'A' && c <= 'Z') c += 32;
    sum += c;
  }
  i32 b = sum % 32;
  if (b < 0) b += 32;  // names with bytes above 127 sum below 0: still a bucket 0..31
  f.ret(static_cast<u32>(b));
}

GX_FN(00027A00, 0) {  // first model of a bucket whose name matches
  for (va m = ld<u32>(kBuckets + 4 * (f.arg(1) & 31)); m; m = ld<u32>(m + kCacheNext)) {
    if (f.call<sub_0013E041>(name_or_empty(m), f.arg(0)) == 0) {
      f.ret(m);
      return;
    }
  }
  f.ret(0);
}

GX_FN(00028DF0, 0) {  // removal from the cache
  va m = f.self();
  u32 b = f.call<sub_00027F10>(name_or_empty(m));
  va link = kBuckets + 4 * (b & 31);
  for (va cur = ld<u32>(link); cur; link = cur + kCacheNext, cur = ld<u32>(link)) {
    if (cur == m) {
      st<u32>(link, ld<u32>(m + kCacheNext));
      f.retb(1);
      return;
    }
  }
  f.retb(0);
}

GX_FN(0002CC60, 0) {  // load by name (name, load flags, context)
  va name = f.arg(0), context = f.arg(2);
  u32 flags = f.arg(1);
  u32 len = strlen_g(name, kNameCopy);
  copy(kLastName, name, len < kNameCopy ? len : kNameCopy - 1);
  st<u8>(kLastName + (len < kNameCopy ? len : kNameCopy - 1), 0);
  if (ld<u8>(kArmed)) flags = (flags & ~1u) | 0x20;
  u32 bucket = f.call<sub_00027F10>(name);
  va hit = f.call<sub_00027A00>(name, bucket);
  va result = 0, image = 0;
  bool fresh = true;
  if (!(flags & 1) && hit) {
    if (!(ld<u32>(hit + kFlags) & 8)) {
      result = f.thiscall<sub_0002C090>(hit, flags);
      if (result) {
        st<u32>(result + kMaster, hit);
        st<i32>(hit + kRefs, ld<i32>(hit + kRefs) + 1);
      }
      fresh = false;
    } else {
      image = ld<u32>(hit + kImage);
    }
  }
  if (fresh) {
    va m = f.call<sub_0002BFF0>();
    bool ok = false;
    if (m) {
      if (image) {
        ok = f.thiscall<sub_0002CAC0>(m, ld<u32>(image), ld<u32>(image + 4), context, flags) & 0xFF;
        if (ok) {
          st<u32>(m + kImage, image);
          st<i32>(image + 8, ld<i32>(image + 8) + 1);
        }
      } else {
        ok = f.thiscall<sub_0002CB70>(m, name, context, flags) & 0xFF;
      }
    }
    if (!ok) {
      if (m) f.vcall(m + kIface, 0);
      xbox_log(kLogWarn, "SCENE", "model %s did not load", ldstr(name, 256).c_str());
      st<u8>(kArmed, 0);
      f.ret(0);
      return;
    }
    f.thiscall<sub_0005C1D0>(m + kName, name);
    std::string stored = ldstr(name_or_empty(m), 0x10000);
    if (stored.size() >= 16 && (stored.compare(12, 4, "jak_") == 0 || stored.compare(12, 4, "soa_") == 0))
      st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x40000);
    if (flags & 1) {
      result = m;
    } else {
      va head = kBuckets + 4 * (f.call<sub_00027F10>(name_or_empty(m)) & 31);
      st<u32>(m + kCacheNext, ld<u32>(head));
      st<u32>(head, m);
      st<u32>(m + kFlags, ld<u32>(m + kFlags) | 1);
      if (ld<u32>(m + kFlags) & 8) {
        result = m;
      } else {
        result = f.thiscall<sub_0002C090>(m, flags);
        if (result) st<u32>(result + kMaster, m);
        else f.vcall(m + kIface, 0);  // no instance: the master's reference is given back
      }
    }
  }
  if (result) f.thiscall<sub_00027A50>(result);
  st<u8>(kArmed, 0);
  if (result && !(ld<u32>(result + kFlags) & 0x20000000))
    f.thiscall<sub_0003B5A0>(f.call<sub_0003A1D0>(), result);
  f.ret(result);
}

GX_FN(0002CB70, 12) {  // load a model file (name, context, load flags)
  va m = f.self();
  va buf = f.local(4), size = f.local(4);
  st<u32>(buf, 0);
  st<u32>(size, 0);
  va heap = scene_new_ref(f, 93);
  bool ok = false;
  if (static_cast<i32>(f.call<sub_0013A060>(f.arg(0), heap, buf, size, 0u, 0u)) >= 0) {
    ok = f.thiscall<sub_0002CAC0>(m, ld<u32>(buf), ld<u32>(size), f.arg(1), f.arg(2)) & 0xFF;
    if (ok && (ld<u32>(m + kFlags) & 8)) {
      va image = f.call<sub_0001A4F0>(12u, heap);
      if (image) {
        st<u32>(image, ld<u32>(buf));
        st<u32>(image + 4, ld<u32>(size));
        st<i32>(image + 8, 1);
        st<u32>(m + kImage, image);
      }
      st<u32>(buf, 0);  // the model's data lives in the buffer
    }
  }
  if (ld<u32>(buf)) game_delete(f, ld<u32>(buf));
  if (ok) {
    if (ld<u32>(m + kLoadFlags) & 2) f.thiscall<sub_0002B420>(m);
    f.thiscall<sub_000284D0>(m);
  }
  f.retb(ok ? 1 : 0);
}

// ---- companion light list ----

GX_FN(000283A0, 0) {  // companion name of the model's light list
  va m = f.self();
  std::string out = ldstr(kPrefix, 7);
  va world = ld<u32>(kWorldA) ? ld<u32>(kWorldA) : ld<u32>(kWorldB);
  if (m == world) {
    out += ldstr(kWorldText, kCompanionSize);
  } else {
    std::string name = ldstr(name_or_empty(m), 0x10000);
    size_t cut = name.find_last_of("/>\\");
    out += cut == std::string::npos ? name : name.substr(cut + 1);
  }
  out += ldstr(kSuffix, 5);
  if (out.size() >= kCompanionSize) {  // refused: the light list is then built from the nodes
    xbox_log(kLogWarn, "SCENE", "companion name too long: %s", out.c_str());
    out.clear();
  }
  ststr(kCompanion, out);
  f.ret(kCompanion);
}

GX_FN(0002B420, 0) {  // build the model's light list
  va m = f.self();
  va old = ld<u32>(m + kLightList);
  if (old) {
    f.thiscall<sub_00044DC0>(old);
    game_delete(f, old);
  }
  va list = scene_new(f, 12, 178);
  if (list) f.thiscall<sub_00044DA0>(list);
  st<u32>(m + kLightList, list);
  if (!list) return;
  va name = ld<u8>(kOverride) ? kOverride : f.thiscall<sub_000283A0>(m);
  bool ok = ld<u8>(name) && (f.thiscall<sub_000452C0>(list, name) & 0xFF);
  if (!ok && !(f.thiscall<sub_000453B0>(list, m) & 0xFF)) {
    f.thiscall<sub_00044DC0>(list);
    game_delete(f, list);
    st<u32>(m + kLightList, 0);
    return;
  }
  f.thiscall<sub_00045290>(list);
}

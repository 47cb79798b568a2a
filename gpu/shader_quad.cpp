// Edits for draws of one screen-space quad (edges snapped to the console's pixel grid, texture
// coordinates held half a console pixel inside the quad's texture rectangle) and the geometry
// shader that draws lines as strips one console pixel wide.
#include "gpu/shader_gen.h"

namespace gpu {

namespace {

// Replaces the first occurrence of the marker by before + marker + after; text without the marker
// comes back unchanged.
void Edit(std::string& text, const std::string& marker, const std::string& before, const std::string& after) {
  if (marker.empty() || text.size() < marker.size()) return;
  size_t at = text.find(marker);
  if (at == std::string::npos) return;
  text.replace(at, marker.size(), before + marker + after);
}

const char* const kQuadSnap =
    "    if (qrect.z > qrect.x) {\n"
    "        float4 b = ceil(qrect) - 0.5;\n"
    "        if (qrect.x > -0.5 && qrect.x < 1.0) b.x = -0.5;\n"
    "        if (qrect.y > -0.5 && qrect.y < 1.0) b.y = -0.5;\n"
    "        if (abs(p.x - qrect.x) < 1e-3) p.x = b.x;\n"
    "        else if (abs(p.x - qrect.z) < 1e-3) p.x = b.z;\n"
    "        if (abs(p.y - qrect.y) < 1e-3) p.y = b.y;\n"
    "        else if (abs(p.y - qrect.w) < 1e-3) p.y = b.w;\n"
    "    }\n"
    "    o.e.xy = p.xy;\n";

const char* const kQuadPixelHelpers =
    "float4 unstretch(float4 t, float4 e) {\n"
    "    float2 d = e.zw - e.xy;\n"
    "    float2 g = float2(ddx(e.x), ddy(e.y));\n"
    "    float4 tx = ddx(t), ty = ddy(t);\n"
    "    if (d.x != 0) t += d.x / g.x * tx;\n"
    "    if (d.y != 0) t += d.y / g.y * ty;\n"
    "    return t;\n"
    "}\n"
    "float4 qclamp(float4 t, float4 r, float4 e, float wd, float4 sz, bool texels) {\n"
    "    float pw = abs(ddx(wd)) + abs(ddy(wd));\n"
    "    float2 g = float2(ddx(e.x), ddy(e.y));\n"
    "    float2 tx = ddx(t.xy), ty = ddy(t.xy);\n"
    "    if (pw > 0.00001 * abs(wd)) return t;\n"
    "    if (!(r.z > r.x && r.w > r.y) || g.x == 0 || g.y == 0) return t;\n"
    "    float2 h = 0.5 * float2(abs(tx.x / g.x) + abs(ty.x / g.y), abs(tx.y / g.x) + abs(ty.y / g.y));\n"
    "    h = max(h, texels ? float2(0.5, 0.5) : 0.5 / max(sz.xy, 1));\n"
    "    float2 mid = (r.xy + r.zw) * 0.5;\n"
    "    t.xy = clamp(t.xy, min(r.xy + h, mid), max(r.zw - h, mid));\n"
    "    return t;\n"
    "}\n";

const char* const kLineGs =
    "VOut lineend(VOut v, float2 px) {\n"
    "    v.pos.xy = float2(px.x * 2 / surf.x - 1, 1 - px.y * 2 / surf.y) * v.pos.w;\n"
    "    return v;\n"
    "}\n"
    "[maxvertexcount(4)]\n"
    "void gsline(line VOut v[2], inout TriangleStream<VOut> s) {\n"
    "    if (v[0].pos.w <= 0 || v[1].pos.w <= 0) return;\n"
    "    float2 a = (float2(v[0].pos.x, -v[0].pos.y) / v[0].pos.w + 1) * 0.5 * surf.xy;\n"
    "    float2 b = (float2(v[1].pos.x, -v[1].pos.y) / v[1].pos.w + 1) * 0.5 * surf.xy;\n"
    "    float2 d = b - a;\n"
    "    bool xmajor = abs(d.x) >= abs(d.y);\n"
    "    float m0 = xmajor ? a.x : a.y;\n"
    "    float m1 = xmajor ? b.x : b.y;\n"
    "    if (m0 == m1) return;\n"
    "    float lo = ceil(min(m0, m1));\n"
    "    float hi = ceil(max(m0, m1));\n"
    "    if (hi <= lo) return;\n"
    "    float2 pa = a + d * (((m0 < m1 ? lo : hi) - m0) / (m1 - m0));\n"
    "    float2 pb = a + d * (((m0 < m1 ? hi : lo) - m0) / (m1 - m0));\n"
    "    float2 across = xmajor ? float2(0, 0.5) : float2(0.5, 0);\n"
    "    pa += across;\n"
    "    pb += across;\n"
    "    s.Append(lineend(v[0], pa - across));\n"
    "    s.Append(lineend(v[0], pa + across));\n"
    "    s.Append(lineend(v[1], pb - across));\n"
    "    s.Append(lineend(v[1], pb + across));\n"
    "}\n";

}  // namespace

std::string QuadHlsl(std::string text, u32 mask) {
  Edit(text, "    float fog : TEXCOORD4;\n", "", "    noperspective float4 e : TEXCOORD5;\n");
  Edit(text, "    if (abs(p.x - (surf.x - 0.5)) < 1e-3) p.x = surf.x;\n", kQuadSnap, "");
  Edit(text, "    if (abs(p.y - (surf.y - 0.5)) < 1e-3) p.y = surf.y;\n", "", "    o.e.zw = p.xy;\n");
  Edit(text, "    o.pos = cp;\n", "    o.e = float4(sp, (float2(cp.x, -cp.y) / cp.w + 1) * 0.5 * surf.xy);\n", "");
  Edit(text, "float4 main(VOut i, bool front", kQuadPixelHelpers, "");
  for (int n = 0; n < 4; n++) {
    Edit(text, F("i.t%d", n), "qclamp(unstretch(",
         F(", i.e), uvrect[%d], i.e, i.wd, texsize[%d], %s)", n, n, ((mask >> n) & 1) ? "true" : "false"));
  }
  return text;
}

std::string LineGsHlsl(std::string text) { return text + kLineGs; }

}  // namespace gpu

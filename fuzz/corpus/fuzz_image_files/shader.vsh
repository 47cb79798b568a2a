xvs.1.1
#define MVP 0
; comment
mov a0.x, v2.x
m4x4 oPos, v0, c[MVP]
dp3 r2.x, v3, c[a0.x + -60]
mul r0, v0, c4
+ rsq r1.x, r2.x
lit oD0, r1
mov oFog.x, r0.z
mov oT0.xy, v5
def c90, 1, 0, 0.5, 2

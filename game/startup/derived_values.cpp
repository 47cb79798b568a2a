// Change callbacks of tuning variables of module 2: they keep the values derived from those
// variables (cosines of angles, chord lengths, whole milliseconds) and the hero's copies in step.
// Each runs without arguments once at the end of the game's initialisation and after every set.
#include <cmath>

#include "guest/gx.h"

using namespace gx;

GX_DECL(0013E9F8);  // float to integer (truncating) of ST0
GX_DECL(00070F20);  // character of a party slot (caller pops)
GX_DECL(00072C30);  // hero: copy the targeting variables into its targeting record
GX_DECL(00071FA0);  // hero: copy the Aerial variables into its spring record
GX_DECL(00072000);  // hero: recompute the turn-speed modifier
GX_DECL(0006D580);  // CharacterStateMachine: deliver a message (message, argument)

namespace {
// Constants of the image.
constexpr va kK1 = 0x2D41E4, kK2 = 0x2CA778, kK3 = 0x2CA77C, kS = 0x2FC640, kR = 0x2FC638;

// Tuning variables read.
constexpr va kCameraTargetYOffset = 0x36AACC;
constexpr va kWallSneakAngleTolerance = 0x36AB54, kWallHeldAngleTolerance = 0x36AC60;
constexpr va kWallSneakNormalTolerance = 0x36AC44, kWallSneakExitTolerance = 0x36A970,
             kWallSneakDirectionTolerance = 0x36AF58;
constexpr va kMaxClimbableSlopeAngle = 0x36AB20, kClimbUpAngleTolerance = 0x36ADB8;
constexpr va kSkidAngleThreshold = 0x36A9C8, kRunQTurnThresh = 0x36A9A8;
constexpr va kRunRecoverTimeThreshold = 0x36ADD8, kRunRecoverTimeOffset = 0x36AD1C, kRunRecoverTimeLimit = 0x36A994;
constexpr va kLeanMinAngle = 0x36A988, kLeanMaxAngle = 0x36AD44, kLeanSkipAngleThreshold = 0x36AD94,
             kLeanInterpolationRate = 0x36AC28;
constexpr va kIdleDelayMinimum = 0x36AE90, kIdleDelayRange = 0x36AD9C, kIdleBlendTime = 0x36AE28;
constexpr va kTargetingBoreSightXAngle = 0x36AF1C, kTargetingBoreSightYAngle = 0x36A9B0;
constexpr va kJumpTurnPivotAngle = 0x36AB0C, kJumpTurnTargetingPivotAngle = 0x36AAEC;

constexpr u32 kStateMachine = 3704;
constexpr u32 kConnectivityMessage = 68;

// The cosine is not rounded by the precision control; the store rounds to a single.
void store_cos(va to, double angle) { stf(to, static_cast<float>(std::cos(angle))); }

// sqrt(K2 - 2 cos(angle)): the cosine doubled by adding it to itself.
double chord(double angle) {
  double c = std::cos(angle);
  return x87::sqrt(x87::sub(ldf(kK2), x87::add(c, c)));
}

void store_trunc(Fn& f, va to, va variable) {
  x87::push(ldf(variable));
  st<u32>(to, f.call<sub_0013E9F8>());
}

// The player's character (party slot 0), asked twice as the game does: the first answer only
// decides whether there is one. Leaves the argument slot on the guest stack; 0 when none.
va player_character(Fn& f) {
  push(0);
  if (f.call<sub_00070F20>() == 0) return 0;
  st<u32>(f.r.esp, 0);
  return f.call<sub_00070F20>();
}

// Runs a refresh of the player's character when there is one (a tail call).
template <fn_t Refresh>
void refresh_hero(Fn& f) {
  va character = player_character(f);
  f.r.esp += 4;
  if (!character) return;
  f.r.ecx = character;
  f.jump<Refresh>();
}
}  // namespace

GX_FN(000A6290, 0) { st<u32>(0x36AFC8, ld<u32>(kCameraTargetYOffset)); }

GX_FN(000A62A0, 0) {
  store_cos(0x36AF68, x87::sub(ldf(kK1), ldf(kWallSneakAngleTolerance)));
  store_cos(0x36AF7C, x87::sub(ldf(kK1), ldf(kWallHeldAngleTolerance)));
}

GX_FN(000A62D0, 0) { store_cos(0x36AF6C, ldf(kWallSneakNormalTolerance)); }
GX_FN(000A62E0, 0) { store_cos(0x36AF70, ldf(kWallSneakExitTolerance)); }
GX_FN(000A62F0, 0) { store_cos(0x36AF74, ldf(kWallSneakDirectionTolerance)); }
GX_FN(000A6300, 0) { store_cos(0x36AF80, ldf(kMaxClimbableSlopeAngle)); }
GX_FN(000A6310, 0) { store_cos(0x36AF78, x87::sub(ldf(kK1), ldf(kClimbUpAngleTolerance))); }
GX_FN(000A6330, 0) { store_cos(0x36AF84, ldf(kSkidAngleThreshold)); }
GX_FN(000A6340, 0) { store_cos(0x36AF88, ldf(kRunQTurnThresh)); }

// Run recovery times in whole units: threshold, limit, offset, in that order.
GX_FN(000A6350, 0) {
  store_trunc(f, 0x36AF8C, kRunRecoverTimeThreshold);
  store_trunc(f, 0x36AF90, kRunRecoverTimeLimit);
  store_trunc(f, 0x36AF94, kRunRecoverTimeOffset);
}

GX_FN(000A6390, 0) {
  stf(0x36AF98, static_cast<float>(chord(ldf(kLeanMinAngle))));
  stf(0x36AF9C, static_cast<float>(chord(ldf(kLeanMaxAngle))));
  store_cos(0x36AFA4, ldf(kLeanSkipAngleThreshold));
}

GX_FN(000A63D0, 0) {
  double s = ldf(kS);
  double d = chord(s);
  double q = x87::div(ldf(kLeanInterpolationRate), s);
  double p = x87::mul(q, d);
  stf(0x36AFA0, static_cast<float>(x87::mul(p, ldf(kK3))));
}

GX_FN(000A6400, 0) {
  store_trunc(f, 0x36AFA8, kIdleDelayMinimum);
  store_trunc(f, 0x36AFAC, kIdleDelayRange);
  store_trunc(f, 0x36AFB0, kIdleBlendTime);
}

GX_FN(000A6440, 0) {
  store_cos(0x36AFBC, x87::mul(ldf(kR), ldf(kTargetingBoreSightXAngle)));
  store_cos(0x36AFC0, x87::mul(ldf(kR), ldf(kTargetingBoreSightYAngle)));
  refresh_hero<sub_00072C30>(f);
}

GX_FN(000A6490, 0) { refresh_hero<sub_00071FA0>(f); }
GX_FN(000A64B0, 0) { refresh_hero<sub_00072000>(f); }

GX_FN(000A64D0, 0) { store_cos(0x36AFB4, ldf(kJumpTurnPivotAngle)); }
GX_FN(000A64E0, 0) { store_cos(0x36AFB8, ldf(kJumpTurnTargetingPivotAngle)); }

// UseConnectivity: message 68 (argument 0) to the player's state machine.
GX_FN(000A64F0, 0) {
  va character = player_character(f);
  if (!character) {
    f.r.esp += 4;
    return;
  }
  st<u32>(f.r.esp, 0);  // the slot becomes the message's argument
  push(kConnectivityMessage);
  f.thiscall<sub_0006D580>(character + kStateMachine);
}

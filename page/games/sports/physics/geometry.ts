// Fixed measures of the two sports scenes (metres; +y up, camera along -z, +x the player's right).

export const GRAVITY = 9.82;

export const BASKETBALL_RADIUS = 0.238;
export const RIM_CENTER = { x: 0, y: 4.04, z: -16.67 } as const;
export const RIM_RADIUS = 0.43;
/** Rim radius - ball radius - 0.02: how far off centre a swish may pass. */
export const SWISH_BAND = 0.172;
export const BASKETBALL_LAUNCH = { x: 0, y: 1.75, z: -6.6 } as const;

export const SOCCER_RADIUS = 0.21;

const GOAL_SCALE = 1.3;
/** The goal: base figures scaled by 1.3. */
export const GOAL = {
  width: 5.6 * GOAL_SCALE,
  rearWidth: 4.72 * GOAL_SCALE,
  height: 1.95 * GOAL_SCALE,
  depth: 1.5 * GOAL_SCALE,
  postRadius: 0.055 * GOAL_SCALE,
  mouthZ: -6.62,
  backZ: -6.62 - 1.5 * GOAL_SCALE,
  rearHeight: 1.95 * GOAL_SCALE - 0.2,
} as const;

/** Scene units per real pitch metre. */
export const PITCH_SCALE = 5.6 / 7.32;
export const PENALTY_SPOT_Z = GOAL.mouthZ + 11 * PITCH_SCALE;
export const SOCCER_LAUNCH = { x: 0, y: SOCCER_RADIUS + 0.1, z: PENALTY_SPOT_Z } as const;
export const SOCCER_AIM_Y = GOAL.height * 0.52;
export const SOCCER_AIM_Z = GOAL.backZ + 0.08;

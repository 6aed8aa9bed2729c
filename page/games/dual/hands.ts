// The two hands of the two-hand games, in the order they are shown and judged.
export type Hand = "left" | "right";
export const HANDS: readonly Hand[] = ["left", "right"];

// The colour game's rules live with the game; this path stays for the modules that still
// import the configuration and trial shapes from here.
export type { ColorConfig, ColorGoal, ColorSummary, ColorTask, ColorTrial } from "../../games/color/types";
export { alternatesRules, colorGoal, colorSummary, colorTask } from "../../games/color/summary";

// The colour game: its rules (configuration, cue generator, judging, goal and summary).
// The screen is imported on its own (`ColorGame`), so the rules stay free of React.
export * from "./types";
export * from "./config";
export * from "./summary";
export * from "./session";
export { mulberry32 } from "./random";

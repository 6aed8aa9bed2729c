import "./shell/styles.css";
import { boot, type BootModules } from "./shell/boot";

// The page entry names every module the boot loads, so the shell below the application
// imports nothing above it. Each is a plain import: a missing one fails the build.
const modules: BootModules = {
  trainingApp: () => import("./app/RhythmApp").then((m) => m.default),
  scenePreview: () => import("./games/sports/SportsScenePreview").then((m) => m.default),
  settings: () => import("./shell/settings").then((m) => m.frontendSettings),
  updateGate: () => import("./shell/UpdateGate").then((m) => m.UpdateGate),
  recordUpload: () => import("./shell/RecordUpload").then((m) => m.RecordUpload),
};

void boot(document.getElementById("root"), modules);

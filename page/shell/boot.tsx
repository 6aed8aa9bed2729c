// Boot of the page: platform adjustments, the zoom rule, the loading placeholder,
// and then, once the lazily loaded modules are there, the update gate around the
// main module and the record upload.
import { StrictMode, type ComponentType, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { isInsideShell } from "./platform";
import { applyAndroidAdjustments, isAndroid } from "./platformAdjustments";
import type { FrontendSettings } from "./settings";
import { installZoomRule } from "./zoom";

export const PRODUCT_TITLE = "Quillan";
export const LOADING_TEXT = "正在载入训练中心…";
export const SCENE_PREVIEW_PATH = "/sports-scene-preview";

function Placeholder() {
  return (
    <div className="boot-placeholder" role="status" aria-live="polite">
      {LOADING_TEXT}
    </div>
  );
}

type GateComponent = ComponentType<{ settings: FrontendSettings; children?: ReactNode }>;
type UploadComponent = ComponentType<{ server: string; version: string }>;

/** The lazily loaded modules of the boot; each is its own chunk. */
export interface BootModules {
  trainingApp(): Promise<ComponentType>;
  scenePreview(): Promise<ComponentType>;
  settings(): Promise<FrontendSettings>;
  updateGate(): Promise<GateComponent>;
  recordUpload(): Promise<UploadComponent>;
}

type Loaders = Record<string, () => Promise<{ default: ComponentType }>>;

// The training application and the scene preview are picked up where their
// modules live; a module that is not there keeps the placeholder on screen.
const trainingApps = import.meta.glob<{ default: ComponentType }>("../app/RhythmApp.tsx");
const scenePreviews = import.meta.glob<{ default: ComponentType }>(["../games/**/SportsScenePreview.tsx", "!**/*.test.tsx"]);

function firstOf(loaders: Loaders): Promise<ComponentType> {
  const load = Object.values(loaders)[0];
  return load ? load().then((module) => module.default) : Promise.reject(new Error("module not built"));
}

export const defaultBootModules: BootModules = {
  trainingApp: () => firstOf(trainingApps),
  scenePreview: () => firstOf(scenePreviews),
  settings: () => import("./settings").then((m) => m.frontendSettings),
  updateGate: () => import("./UpdateGate").then((m) => m.UpdateGate),
  recordUpload: () => import("./RecordUpload").then((m) => m.RecordUpload),
};

export interface BootEnvironment {
  userAgent: string;
  path: string;
}

/** Mounts the application into the page's root element. Resolves when the boot is over. */
export function boot(
  root: HTMLElement | null,
  modules: BootModules = defaultBootModules,
  env: BootEnvironment = { userAgent: navigator.userAgent, path: location.pathname },
): Promise<void> {
  if (!root) return Promise.resolve();
  const android = isAndroid(env.userAgent);
  if (android) applyAndroidAdjustments();
  if (!android && isInsideShell()) installZoomRule();

  const reactRoot = createRoot(root);
  reactRoot.render(<Placeholder />);
  document.title = PRODUCT_TITLE;

  const main = env.path === SCENE_PREVIEW_PATH ? modules.scenePreview() : modules.trainingApp();
  return Promise.all([main, modules.settings(), modules.updateGate(), modules.recordUpload()]).then(
    ([Main, settings, Gate, Upload]) => {
      reactRoot.render(
        <StrictMode>
          <Gate settings={settings}>
            <Main />
            <Upload server={settings.server} version={settings.appVersion} />
          </Gate>
        </StrictMode>,
      );
    },
    () => {
      // a module that failed to load keeps the placeholder on screen
    },
  );
}

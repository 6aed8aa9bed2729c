// Boot of the page: platform adjustments, the zoom rule, the loading placeholder,
// and then, once the lazily loaded modules are there, the update gate around the
// main module and the record upload.
import { StrictMode, type ComponentType, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { LOADING_TEXT, LoadingPlaceholder } from "./LoadingPlaceholder";
import { isInsideShell } from "./platform";
import { applyAndroidAdjustments, applyLinuxDesktopAdjustments, isAndroid, isLinuxDesktop } from "./platformAdjustments";
import type { FrontendSettings } from "./settings";
import { installZoomRule } from "./zoom";

export const PRODUCT_TITLE = "Quillan";
export { LOADING_TEXT };
export const SCENE_PREVIEW_PATH = "/sports-scene-preview";

type GateComponent = ComponentType<{ settings: FrontendSettings; children?: ReactNode }>;
type UploadComponent = ComponentType<{ server: string; version: string }>;

/** The lazily loaded modules of the boot, each its own chunk; the page entry names them. */
export interface BootModules {
  trainingApp(): Promise<ComponentType>;
  scenePreview(): Promise<ComponentType>;
  settings(): Promise<FrontendSettings>;
  updateGate(): Promise<GateComponent>;
  recordUpload(): Promise<UploadComponent>;
}

export interface BootEnvironment {
  userAgent: string;
  path: string;
}

/**
 * Mounts the application into the page's root element. Resolves when the boot is over,
 * with a function that unmounts it again and removes the zoom rule.
 */
export function boot(
  root: HTMLElement | null,
  modules: BootModules,
  env: BootEnvironment = { userAgent: navigator.userAgent, path: location.pathname },
): Promise<() => void> {
  if (!root) return Promise.resolve(() => {});
  const android = isAndroid(env.userAgent);
  if (android) applyAndroidAdjustments();
  else if (isLinuxDesktop(env.userAgent)) applyLinuxDesktopAdjustments();
  const removeZoomRule = !android && isInsideShell() ? installZoomRule() : () => {};

  const reactRoot = createRoot(root);
  reactRoot.render(<LoadingPlaceholder />);
  document.title = PRODUCT_TITLE;
  const unmount = () => {
    removeZoomRule();
    reactRoot.unmount();
  };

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
      return unmount;
    },
    // A module that failed to load keeps the placeholder on screen.
    () => unmount,
  );
}

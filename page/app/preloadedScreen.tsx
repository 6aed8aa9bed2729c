// A lazily loaded screen whose module can be fetched ahead of its first showing.
//
// `lazy` alone suspends on its first render even when the module is already in memory: the
// frame then shows its loading panel, and React holds the screen back behind that panel for a
// while before revealing it. A screen fetched ahead renders its component directly instead.
import { lazy, useState, type ComponentType } from "react";

export interface PreloadedScreen<P extends object> {
  Screen: ComponentType<P>;
  /** Starts fetching the module; never fails (a failed fetch is tried again when shown). */
  preload: () => void;
  /** Whether the module is here: the screen then shows without suspending. */
  ready: () => boolean;
}

export function preloadedScreen<P extends object>(load: () => Promise<ComponentType<P>>): PreloadedScreen<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const fetch = () =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  const Lazy = lazy(() => fetch().then((component) => ({ default: component })));
  function Screen(props: P) {
    // Chosen once per mount: switching from the lazy wrapper to the component would remount it.
    const [Component] = useState<ComponentType<P>>(() => loaded ?? Lazy);
    return <Component {...props} />;
  }
  return { Screen, preload: () => void fetch().catch(() => undefined), ready: () => loaded !== null };
}

// Releases the GPU-side resources of everything under a scene: geometries, materials and
// the textures they use, and the scene's background picture. Returns how many were released.
import { Material, Mesh, Points, Line, Texture, type Object3D, type Scene } from "three";

export function disposeSceneResources(root: Object3D): number {
  const seen = new Set<{ dispose(): void }>();
  const add = (item: { dispose(): void } | null | undefined) => {
    if (item) seen.add(item);
  };
  root.traverse((obj) => {
    if (obj instanceof Mesh || obj instanceof Points || obj instanceof Line) {
      add(obj.geometry);
      const materials: Material[] = Array.isArray(obj.material) ? obj.material : [obj.material];
      for (const m of materials) {
        add(m);
        for (const value of Object.values(m)) if (value instanceof Texture) add(value);
      }
    }
    const light = obj as Object3D & { shadow?: { map?: { dispose(): void } | null }; dispose?: () => void };
    if ((obj as { isLight?: boolean }).isLight && typeof light.dispose === "function") add({ dispose: () => light.dispose?.() });
  });
  const background = (root as Scene).background;
  if (background instanceof Texture) add(background);
  for (const item of seen) item.dispose();
  return seen.size;
}

// Builds data_layer_entry.ts into one classic script that defines `window.quillanDataLayer`.
import { createRequire } from "node:module";
import path from "node:path";
import { launch, root } from "./harness.mjs";

const require = createRequire(path.join(root, "page/package.json"));

export async function bundleDataLayer(entry = path.join(root, "tests/e2e/data_layer_entry.ts")) {
  const { build } = await import(require.resolve("vite"));
  const result = await build({
    configFile: false,
    logLevel: "silent",
    root: path.join(root, "page"),
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: { entry, formats: ["iife"], name: "quillanDataLayer", fileName: "data" },
    },
  });
  for (const output of Array.isArray(result) ? result : [result]) {
    const chunk = output.output?.find((item) => item.type === "chunk");
    if (chunk) return `${chunk.code}\nwindow.quillanDataLayer = quillanDataLayer;`;
  }
  throw new Error("the data layer bundle produced no script");
}

/** Runs `body(page)` in a start of the application whose page has the data layer `script`. */
export async function withDataLayer({ exe, home, display, script }, body) {
  const app = await launch({ exe, home, display });
  try {
    await app.page.waitFor(`document.title === "Quillan"`);
    await app.page.eval(`(() => { ${script}; return true; })()`);
    return await body(app.page);
  } finally {
    await app.stop();
  }
}

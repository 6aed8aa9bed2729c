import { defineConfig } from "vite";

// The bundle is carried inside the executable and served from the app origin, so asset
// URLs stay absolute ("/assets/...") and every script is an external module file
// (the content security policy admits scripts by hash, never inline).
export default defineConfig({
  base: "/",
  publicDir: "public",
  oxc: { jsx: { runtime: "automatic" } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
  },
  server: { port: 5175, strictPort: true },
  test: {
    environment: "node",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    // Screen tests run whole games on fake clocks; a busy machine can take seconds over them.
    testTimeout: 20_000,
  },
} as never);

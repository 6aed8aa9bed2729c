// Builds the page into page/dist and serves it over HTTP, for tests and benchmarks that
// drive the real application in a real browser.
import http from "node:http";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const PAGE_ROOT = fileURLToPath(new URL("../..", import.meta.url));
export const DIST = path.join(PAGE_ROOT, "dist");

export { CHROMIUM_ARGS, CHROMIUM_PATH } from "../../rhythm/browser/bundle";

export async function buildPage(): Promise<void> {
  await build({ root: PAGE_ROOT, logLevel: "silent", configFile: path.join(PAGE_ROOT, "vite.config.ts") });
}

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
  ".woff2": "font/woff2",
  ".glb": "model/gltf-binary",
};

export interface Served {
  url: string;
  close(): Promise<void>;
}

/** Serves page/dist; every unknown path answers the start page (the application routes by path). */
export function serveDist(dir = DIST): Promise<Served> {
  const server = http.createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    let file = path.join(dir, path.normalize(wanted).replace(/^([/\\])+/, ""));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = path.join(dir, "index.html");
    response.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const address = server.address() as { port: number };
      resolve({
        url: `http://127.0.0.1:${address.port}`,
        close: () => new Promise<void>((done) => server.close(() => done())),
      });
    });
  });
}

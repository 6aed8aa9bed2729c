#!/usr/bin/env node
// Writes every picture of the page into art/generated/. With --check it writes nothing and
// exits with status 1 when a committed picture differs from what the scripts make now.
import { readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { appIcon } from "./pictures/icon.mjs";
import { brainPicture } from "./pictures/brain.mjs";
import { cardPictures } from "./pictures/cards.mjs";
import { furMonsterSheet } from "./pictures/monster.mjs";
import { serviceQr } from "./pictures/qr.mjs";

const out = join(dirname(fileURLToPath(import.meta.url)), "generated");

export const allPictures = () => [
  ["app-icon.svg", appIcon()],
  ["service-qr.svg", serviceQr()],
  ["brain.svg", brainPicture()],
  ["fur-monsters.svg", furMonsterSheet()],
  ...cardPictures(),
];

const check = process.argv.includes("--check");
const stale = [];
for (const [file, content] of allPictures()) {
  const path = join(out, file);
  if (check) {
    if (!existsSync(path) || readFileSync(path, "utf8") !== content) stale.push(file);
  } else {
    writeFileSync(path, content);
  }
}
if (stale.length > 0) {
  console.error(`pictures out of date (run node art/generate.mjs): ${stale.join(", ")}`);
  process.exit(1);
}

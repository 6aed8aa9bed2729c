// Writes the fruit, drum and shooting pictures into the games' asset folders:
//   node page/games/engine/art/generate.mjs
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { enginePictures } from "./pictures.mjs";

const games = fileURLToPath(new URL("../..", import.meta.url));
for (const [folder, files] of Object.entries(enginePictures())) {
  mkdirSync(join(games, folder), { recursive: true });
  for (const [name, content] of Object.entries(files)) writeFileSync(join(games, folder, name), content);
}

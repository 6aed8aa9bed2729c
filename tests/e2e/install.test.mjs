// Installed for one user as a desktop application: `scripts/install` into a fresh home puts the
// program, a valid desktop entry and the icons where the entry says; the installed program's
// window carries the entry's class and the installed icon; installing again while it runs
// upgrades it in place; `scripts/uninstall` removes all of it and leaves the data alone.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { buildDir, launch, root, startXvfb } from "./harness.mjs";

const APP_ID = "com.lumora.tempodeck.online";

/** Runs one of the repository's scripts as the user of `home`, with no XDG settings of its own. */
function runScript(name, home) {
  const env = { ...process.env, HOME: home, QUILLAN_BUILD_DIR: buildDir };
  for (const key of ["XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"]) delete env[key];
  const run = spawnSync("bash", [path.join(root, "scripts", name)], { env, encoding: "utf8", timeout: 600_000 });
  assert.equal(run.status, 0, `${name}: ${run.stdout}\n${run.stderr}`);
  return run.stdout;
}

/** The keys of the entry's main group. */
function readEntry(file) {
  const keys = {};
  for (const line of fs.readFileSync(file, "utf8").split("\n")) {
    const m = line.match(/^([A-Za-z0-9-]+(?:\[[^\]]+\])?)=(.*)$/);
    if (m) keys[m[1]] = m[2];
  }
  return keys;
}

/** Every file below `dir`, as paths relative to it. */
function filesBelow(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).filter((f) => fs.statSync(path.join(dir, f)).isFile()).sort();
}

test("install, start, upgrade in place and uninstall for one user", async () => {
  // A home path with a blank in it, as the entry must quote it.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "quillan install-"));
  const share = path.join(home, ".local/share");
  const program = path.join(home, ".local/bin/quillan");
  const entryFile = path.join(share, "applications", `${APP_ID}.desktop`);
  const dataDir = path.join(share, APP_ID);
  const x = await startXvfb();
  let app;
  try {
    runScript("install", home);
    execFileSync("desktop-file-validate", [entryFile]);
    const entry = readEntry(entryFile);
    assert.equal(entry.Name, "Quillan");
    assert.match(entry["Name[zh_CN]"], /\p{Script=Han}/u);
    assert.match(entry["Comment[zh_CN]"], /\p{Script=Han}/u);
    assert.equal(entry.Exec, `"${program}"`);
    assert.equal(entry.Terminal, "false");
    assert.equal(entry.StartupWMClass, APP_ID);
    assert.equal(fs.statSync(program).mode & 0o777, 0o755);
    assert.deepEqual(fs.readFileSync(program), fs.readFileSync(path.join(buildDir, "quillan")));
    for (const size of [16, 32, 48, 128, 256]) {
      const icon = path.join(share, "icons/hicolor", `${size}x${size}`, "apps", `${entry.Icon}.png`);
      assert.ok(fs.existsSync(icon), icon);
    }

    // Started as the desktop starts it: the home's own data folders.
    const xdg = { XDG_DATA_HOME: share, XDG_STATE_HOME: path.join(home, ".local/state"), XDG_CACHE_HOME: path.join(home, ".cache"), XDG_CONFIG_HOME: path.join(home, ".config") };
    app = await launch({ exe: program, home, display: x.display, env: xdg });
    await app.page.waitFor(`document.title === "Quillan"`);
    const xenv = { ...process.env, DISPLAY: x.display };
    const window = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(app.child.pid)], { env: xenv }).toString().trim().split("\n")[0];
    const wmClass = execFileSync("xprop", ["-id", window, "WM_CLASS"], { env: xenv }).toString();
    // Instance and class: the desktop matches the class with the entry.
    assert.match(wmClass.trim(), new RegExp(`^WM_CLASS\\(STRING\\) = "[^"]+", "${entry.StartupWMClass.replaceAll(".", "\\.")}"$`));
    // The installed icon, at the theme's sizes (the program's own is only 32 x 32).
    const icons = execFileSync("xprop", ["-id", window, "_NET_WM_ICON"], { env: xenv, maxBuffer: 64 << 20 }).toString();
    assert.match(icons, /Icon \(128 x 128\)/);

    // Installing again while it runs replaces the program's file, not the running program.
    const before = fs.statSync(program).ino;
    runScript("install", home);
    assert.notEqual(fs.statSync(program).ino, before);
    assert.equal(app.exited(), null);
    await app.stop();
    app = null;

    const data = filesBelow(dataDir);
    assert.ok(data.length > 0, "the program made its data folder");
    const said = runScript("uninstall", home);
    assert.match(said, new RegExp(`training data stays in ${dataDir.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
    for (const dir of [path.join(home, ".local/bin"), path.join(share, "applications"), path.join(share, "icons")]) {
      assert.deepEqual(filesBelow(dir), [], dir);
    }
    assert.deepEqual(filesBelow(dataDir), data);
  } finally {
    await app?.stop();
    x.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
});

import { afterEach, describe, expect, it } from "vitest";
import { readServiceAccessToken, SERVICE_SETTINGS_FILE, SERVICE_TOKEN_KEY } from "./serviceToken";
import { FakeShell, installFakeShell, removeFakeShell } from "./testing/fakeShell";

describe("readServiceAccessToken", () => {
  afterEach(() => removeFakeShell());

  it("is null outside the shell", async () => {
    expect(await readServiceAccessToken()).toBeNull();
  });

  it.each([
    ["a token", " abc123 ", "abc123"],
    ["a blank value", "   ", null],
    ["a number", 42, null],
    ["no value", undefined, null],
  ])("reads %s from the machine's settings file", async (_name, stored, expected) => {
    const shell = installFakeShell(new FakeShell());
    if (stored !== undefined) shell.seedFile(SERVICE_SETTINGS_FILE, SERVICE_TOKEN_KEY, stored);
    expect(await readServiceAccessToken()).toBe(expected);
    // The page never writes the setting.
    expect(shell.callsOf("plugin:store|save")).toHaveLength(0);
    expect(shell.callsOf("plugin:store|set")).toHaveLength(0);
  });

  it("is null when the settings file cannot be read", async () => {
    const shell = installFakeShell(new FakeShell());
    shell.unreadableFiles.add(SERVICE_SETTINGS_FILE);
    expect(await readServiceAccessToken()).toBeNull();
  });
});

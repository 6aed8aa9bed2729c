// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeStorage } from "./testing/fakeStorage";
import { loadOrgProfile, ORG_PROFILE_EVENT, ORG_PROFILE_KEY, parseOrgProfile, saveOrgProfile } from "./orgProfile";
import { AGREEMENT_KEY, loadAgreementAccepted, loadPlayMode, loadSmartTempo, PLAY_MODE_KEY, SMART_TEMPO_KEY } from "../app/preferences";

let storage: FakeStorage;
beforeEach(() => {
  storage = new FakeStorage();
  vi.stubGlobal("localStorage", storage);
});
afterEach(() => vi.unstubAllGlobals());

const PNG = "data:image/png;base64,AAAA";

describe("organisation profile", () => {
  it.each([
    ["nothing stored", null, { name: "" }],
    ["broken JSON", "{", { name: "" }],
    ["a name that is not text", JSON.stringify({ name: 5, logo: PNG }), { name: "" }],
    ["every field", JSON.stringify({ name: "星星", logo: PNG, qr: PNG, color: "#AbCdEf" }), { name: "星星", logo: PNG, qr: PNG, color: "#AbCdEf" }],
    ["a colour of another form", JSON.stringify({ name: "a", color: "#abc" }), { name: "a" }],
    [
      "pictures that are not image data URLs",
      JSON.stringify({ name: "a", logo: "https://example.test/x.png", qr: "javascript:alert(1)" }),
      { name: "a" },
    ],
    ["a data URL of another type", JSON.stringify({ name: "a", logo: "data:text/html,<b>x</b>" }), { name: "a" }],
  ])("%s", (_name, text, expected) => {
    expect(parseOrgProfile(text)).toEqual(expected);
  });

  it("saving announces the change; a refused write reports failure and announces nothing", () => {
    const heard = vi.fn();
    window.addEventListener(ORG_PROFILE_EVENT, heard);
    expect(saveOrgProfile({ name: "星星", logo: PNG, color: "#13a3a8" })).toBe(true);
    expect(loadOrgProfile()).toEqual({ name: "星星", logo: PNG, color: "#13a3a8" });
    storage.quota = 10;
    expect(saveOrgProfile({ name: "星星", logo: PNG })).toBe(false);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(JSON.parse(storage.data.get(ORG_PROFILE_KEY)!)).toEqual({ name: "星星", logo: PNG, color: "#13a3a8" });
    window.removeEventListener(ORG_PROFILE_EVENT, heard);
  });
});

describe("stored preferences", () => {
  it.each([
    [null, false],
    ["1", true],
    ["2", true],
    ["0.5", false],
    ["yes", false],
    ["", false],
  ])("agreement stored as %s reads as %s", (text, accepted) => {
    if (text !== null) storage.data.set(AGREEMENT_KEY, text);
    expect(loadAgreementAccepted()).toBe(accepted);
  });

  it("play mode is free only when so stored; smart tempo is on unless stored off; unreadable gives the defaults", () => {
    storage.data.set(PLAY_MODE_KEY, "free");
    storage.data.set(SMART_TEMPO_KEY, "off");
    expect([loadPlayMode(), loadSmartTempo()]).toEqual(["free", false]);
    storage.unreadableKeys.add(PLAY_MODE_KEY).add(SMART_TEMPO_KEY).add(AGREEMENT_KEY);
    expect([loadPlayMode(), loadSmartTempo(), loadAgreementAccepted()]).toEqual(["levels", true, false]);
  });
});

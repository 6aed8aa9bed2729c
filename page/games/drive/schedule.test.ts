// The road generator: golden sequences that pin the order of draws (a saved round must
// replay the same road), and the fixed-route roads worked out by hand.
import { describe, expect, it } from "vitest";
import { applyDriveDifficulty, normalizeDriveConfig } from "./config";
import { buildDriveSchedule, xorshift32, type DriveTarget } from "./schedule";

const line = (targets: DriveTarget[]) =>
  targets
    .map(
      (t) =>
        `${t.id}:${t.kind[0]}${t.lane}@${Math.round(t.arrivalMs)}` +
        (t.cueAtMs !== undefined ? `^${Math.round(t.cueAtMs)}` : "") +
        (t.simultaneous ? "s" : ""),
    )
    .join(" ");

const firstThirty = (raw: unknown) => buildDriveSchedule({ ...normalizeDriveConfig(raw), durationSeconds: 0 }, 400000).slice(0, 30);

describe("xorshift32", () => {
  it("follows the 13/17/5 shifts on an unsigned state; seed 0 counts as 1", () => {
    const a = xorshift32(1);
    expect([a(), a(), a()].map((v) => v * 2 ** 32)).toEqual([270369, 67634689, 2647435461]);
    const b = xorshift32(0);
    expect(b() * 2 ** 32).toBe(270369);
  });
});

describe("golden roads: the first 30 targets", () => {
  const cases: [string, unknown, string][] = [
  [
    "free task, random route, seed 271828",
    { task: "free", route: "random", seed: 271828 },
    "0-0:c0@7000 1-0:c1@12250 2-0:c0@17500 3-0:c1@22750 4-0:c1@28000 5-0:c0@33250 6-0:c0@38500 7-0:c1@43750 8-0:c1@49000 9-0:c0@54250 10-0:c0@59500 11-0:c1@64750 12-0:c1@70000 13-0:c0@75250 14-0:c1@80500 15-0:c1@85750 16-0:c0@91000 17-0:c0@96250 18-0:c0@101500 19-0:c0@106750 20-0:c1@112000 21-0:c0@117250 22-0:c0@122500 23-0:c0@127750 24-0:c1@133000 25-0:c1@138250 26-0:c1@143500 27-0:c1@148750 28-0:c1@154000 29-0:c1@159250",
  ],
  [
    "free task, ramp, two cars, normal speed, seed 42",
    { task: "free", route: "random", seed: 42, speed: "normal", progression: "ramp", mode: "dual" },
    "0-0:c1@5102 1-0:c1@8809 2-1:c0@12421 3-1:c1@15946 4-0:c0@19390 5-1:c1@22758 6-1:c0@25924 7-0:b1@29028 8-0:c0@32074 9-1:c1@35065 10-1:b0@38004 11-0:c1@40893 12-0:c0@43618 13-1:b0@46301 14-1:c0@48945 15-0:c0@51551 16-1:b1@54120 17-1:c1@56655 18-0:c0@59157 19-1:b1@61626 20-0:c1@63959s 20-1:c0@63959s 21-1:b1@66265 22-0:c0@68545 23-0:b1@70799s 23-1:b0@70799s 24-0:c1@73029 25-0:b1@75234 26-0:c1@77417s 26-1:c1@77417s",
  ],
  [
    "rhythm task, difficulty 2, random route, seed 7",
    { task: "rhythm", route: "random", seed: 7, difficulty: 2, mode: "hands" },
    "0-0:c1@3400 1-0:b1@7400 2-0:c1@10400 3-0:c0@13400 4-0:b0@15400 5-0:c0@18400 6-0:c1@22400 7-0:b1@24400 8-0:c1@28400 9-0:c0@31400 10-0:b0@34400 11-0:c0@38400 12-0:c1@42400 13-0:b1@46400 14-0:c1@50400 15-0:c0@53400 16-0:b0@55400 17-0:c0@58400 18-0:c1@61400 19-0:b1@64400 20-0:c1@68400 21-0:c0@71400 22-0:b0@75400 23-0:c0@79400 24-0:c1@81400 25-0:b1@83400 26-0:c1@86400 27-0:c0@90400 28-0:b0@92400 29-0:c0@96400",
  ],
  [
    "reaction task, random route, seed 99",
    { task: "reaction", route: "random", seed: 99 },
    "0-0:c1@4500^3168 1-0:c0@7681^6289 2-0:c1@11004^9744 3-0:c0@13922^12557 4-0:c1@17226^15868 5-0:c0@20110^18660 6-0:c1@23418^21973 7-0:c0@26527^25047 8-0:c1@29842^28522 9-0:c0@32893^31557 10-0:c1@35841^34473 11-0:c0@39235^37744 12-0:c1@42153^40798 13-0:c0@45144^43726 14-0:c1@48658^47258 15-0:c0@52193^50989 16-0:c1@55150^53683 17-0:c0@58611^57366 18-0:c1@61880^60537 19-0:c0@65371^64063 20-0:c1@68264^66792 21-0:c0@71591^70196 22-0:c1@74801^73363 23-0:c0@77730^76364 24-0:c1@80629^79285 25-0:c0@83927^82613 26-0:c1@87182^85817 27-0:c0@90455^89093 28-0:c1@93919^92625 29-0:c0@97000^95707",
  ],
  [
    "tier 3 rhythm task (rapid rules, two cars), seed 12345",
    applyDriveDifficulty(3, { task: "rhythm", seed: 12345 }),
    "0-1:c0@3200^2600 1-0:c1@4200^3600s 1-1:c1@4200^3600s 2-0:b1@5200^4600 3-0:b1@7200^6600s 3-1:b0@7200^6600s 4-0:c1@8200^7600 5-0:b0@9200^8600s 5-1:c1@9200^8600s 6-0:c1@11200^10600 7-0:b1@12200^11600s 7-1:c1@12200^11600s 8-0:b1@14200^13600 9-0:b0@15200^14600s 9-1:c1@15200^14600s 10-0:c1@17200^16600 11-0:c1@18200^17600s 11-1:c0@18200^17600s 12-1:c1@20200^19600 13-0:c0@22200^21600s 13-1:b1@22200^21600s 14-1:b0@24200^23600 15-0:c0@26200^25600s 15-1:c1@26200^25600s 16-0:b1@27200^26600 17-0:c1@28200^27600s 17-1:b0@28200^27600s 18-1:c0@29200^28600 19-0:c0@31200^30600s 19-1:b0@31200^30600s",
  ],
  [
    "tier 3 free task (rapid rules, one car), seed 5",
    { ...applyDriveDifficulty(3, { task: "free", seed: 5 }), mode: "single" },
    "0-0:c0@7000^6360 1-0:b1@9800^9160 2-0:b0@12600^11960 3-0:c1@15400^14760 4-0:b1@18200^17560 5-0:c0@21000^20360 6-0:c0@23800^23160 7-0:b1@26600^25960 8-0:b0@29400^28760 9-0:c0@32200^31560 10-0:c0@35000^34360 11-0:c0@37800^37160 12-0:c1@40600^39960 13-0:b0@43400^42760 14-0:c1@46200^45560 15-0:b1@49000^48360 16-0:c1@51800^51160 17-0:c1@54600^53960 18-0:c1@57400^56760 19-0:c1@60200^59560 20-0:b0@63000^62360 21-0:c1@65800^65160 22-0:c0@68600^67960 23-0:c1@71400^70760 24-0:b0@74200^73560 25-0:b1@77000^76360 26-0:c0@79800^79160 27-0:c1@82600^81960 28-0:c1@85400^84760 29-0:b0@88200^87560",
  ],
  [
    "tier 3 reaction task (rapid rules, two cars), seed 2024",
    applyDriveDifficulty(3, { task: "reaction", seed: 2024 }),
    "0-0:c1@3500^3000 1-0:c0@4210^3710s 1-1:c0@4210^3710s 2-1:c0@4839^4339 3-0:c0@5639^5139s 3-1:c0@5639^5139s 4-0:c1@6264^5764 5-0:c1@6871^6371s 5-1:c1@6871^6371s 6-0:c0@7593^7093 7-0:c0@8218^7718s 7-1:c1@8218^7718s 8-1:c1@8938^8438 9-0:c1@9738^9238s 9-1:c0@9738^9238s 10-1:c0@10432^9932 11-0:c1@11116^10616s 11-1:c1@11116^10616s 12-0:c1@11826^11326 13-0:c0@12498^11998s 13-1:c0@12498^11998s 14-1:c0@13262^12762 15-0:c1@13938^13438s 15-1:c0@13938^13438s 16-1:c1@14656^14156 17-0:c0@15391^14891s 17-1:c1@15391^14891s 18-0:c1@16021^15521 19-0:c0@16715^16215s 19-1:c0@16715^16215s",
  ],
  ];
  it.each(cases)("%s", (_name, raw, golden) => {
    expect(line(firstThirty(raw))).toBe(golden);
  });

  it("a new seed on a random route changes the road; the same seed repeats it", () => {
    const raw = { task: "rhythm", route: "random", difficulty: 2 };
    expect(line(firstThirty({ ...raw, seed: 8 }))).not.toBe(line(firstThirty({ ...raw, seed: 9 })));
    expect(line(firstThirty({ ...raw, seed: 8 }))).toBe(line(firstThirty({ ...raw, seed: 8 })));
  });

  it("a longer horizon only extends the road (the round's cache is rebuilt from the seed)", () => {
    const config = applyDriveDifficulty(3, { task: "free", seed: 77 });
    const short = buildDriveSchedule(config, 30000);
    const long = buildDriveSchedule(config, 90000);
    expect(long.slice(0, short.length)).toEqual(short);
    expect(long.length).toBeGreaterThan(short.length);
  });
});

describe("fixed roads", () => {
  it("default free task: a coin every 0.75 screens from 7 s, no barrier at level 1; the round's length cuts the road", () => {
    const road = buildDriveSchedule(normalizeDriveConfig({ task: "free" }), 1e6);
    expect(road.map((t) => t.arrivalMs)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((k) => 7000 + 5250 * k));
    expect(road.every((t) => t.kind === "coin" && t.hitMs === undefined && t.cueAtMs === undefined)).toBe(true);
  });

  it("ramp: barriers start once the level reaches 2 (after 20 s)", () => {
    const road = buildDriveSchedule(normalizeDriveConfig({ task: "free", progression: "ramp", durationSeconds: 0 }), 60000);
    const barriers = road.filter((t) => t.kind === "barrier");
    expect(barriers.length).toBeGreaterThan(0);
    expect(Math.min(...barriers.map((t) => t.arrivalMs))).toBeGreaterThanOrEqual(20000);
    expect(road.filter((t) => t.arrivalMs < 20000).every((t) => t.kind === "coin")).toBe(true);
  });

  it("rhythm task at 60 bpm, difficulty 1: hits every 4 beats from 3 s, arrivals 400 ms later, lanes alternate", () => {
    const road = buildDriveSchedule(normalizeDriveConfig({ task: "rhythm", bpm: 60 }), 20000);
    expect(road.map((t) => [t.hitMs, t.arrivalMs])).toEqual([
      [3000, 3400],
      [7000, 7400],
      [11000, 11400],
      [15000, 15400],
      [19000, 19400],
    ]);
    expect(road.map((t) => (t.kind === "coin" ? t.lane : 1 - t.lane))).toEqual([1, 0, 1, 0, 1]);
  });

  it("on a fixed route the seed changes the free task's lanes (sine value) but not the rhythm and reaction roads", () => {
    const lanes = (raw: object, seed: number) => buildDriveSchedule(normalizeDriveConfig({ ...raw, seed }), 60000).map((t) => `${t.kind}${t.lane}`);
    expect(lanes({ task: "free" }, 3)).not.toEqual(lanes({ task: "free" }, 4));
    expect(lanes({ task: "rhythm", difficulty: 2 }, 3)).toEqual(lanes({ task: "rhythm", difficulty: 2 }, 4));
    expect(lanes({ task: "reaction" }, 3)).toEqual(lanes({ task: "reaction" }, 4));
  });

  it("reaction task: no barriers; the signal at the hit time, arrivals 1500/1150/850 ms after it", () => {
    for (const [difficulty, lead] of [[1, 1500], [2, 1150], [3, 850]] as const) {
      const road = buildDriveSchedule(normalizeDriveConfig({ task: "reaction", difficulty }), 30000);
      expect(road.every((t) => t.kind === "coin")).toBe(true);
      expect(road[0]).toMatchObject({ hitMs: 3000, cueAtMs: 3000, arrivalMs: 3000 + lead });
    }
  });

  it("two cars: the side alternates on a fixed route; pairs only at difficulty 3 (every odd index under rapid rules)", () => {
    const road = buildDriveSchedule(normalizeDriveConfig({ task: "rhythm", mode: "dual", difficulty: 2 }), 30000);
    expect(road.map((t) => t.id)).toEqual(["0-0", "1-1", "2-0", "3-1", "4-0", "5-1", "6-0", "7-1", "8-0"]);
    expect(road.some((t) => t.simultaneous)).toBe(false);
    const rapid = buildDriveSchedule(applyDriveDifficulty(3, { task: "rhythm" }), 10000);
    expect(rapid.filter((t) => t.simultaneous).map((t) => t.id)).toEqual(rapid.filter((t) => Number(t.id.split("-")[0]) % 2 === 1).map((t) => t.id));
  });
});

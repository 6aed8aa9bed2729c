// Week edges and day runs in a time zone whose clocks move (Berlin: 29 March 2026, 02:00 → 03:00).
process.env.TZ = "Europe/Berlin";
import { describe, expect, it } from "vitest";
import { beatRecord } from "../result/fixtures";
import { currentStreak, dayNumbersOf, localDayNumber, monthDayOfDayNumber, startOfLocalWeek, weekDayNumber } from "./dates";
import { stageComparison } from "./overview";
import { weekPeriod } from "./boards";

describe("local weeks across a clock change", () => {
  it.each([
    ["2026-03-29T23:30:00+02:00", "2026-03-23T00:00:00+01:00"], // Sunday 23:30 after the change: still last week
    ["2026-03-30T00:00:00+02:00", "2026-03-30T00:00:00+02:00"], // Monday 00:00: the new week
    ["2026-03-29T01:59:00+01:00", "2026-03-23T00:00:00+01:00"],
  ])("%s is in the week of %s", (time, monday) => {
    expect(startOfLocalWeek(time).getTime()).toBe(Date.parse(monday));
    expect(weekDayNumber(localDayNumber(time))).toBe(localDayNumber(monday));
  });

  it("days around the change are consecutive; the stage labels name the Mondays", () => {
    const times = ["2026-03-28T22:00:00+01:00", "2026-03-29T12:00:00+02:00", "2026-03-30T00:30:00+02:00"];
    expect(currentStreak(dayNumbersOf(times), new Date("2026-03-30T20:00:00+02:00"))).toBe(3);
    expect(monthDayOfDayNumber(localDayNumber("2026-03-30T00:30:00+02:00"))).toBe("3/30");
    const stage = stageComparison([...times, "2026-04-06T09:00:00+02:00"].map((startedAt) => beatRecord({ startedAt })));
    expect(stage.groups.map((g) => g.label)).toEqual(["3/23 周", "3/30 周", "4/6 周"]);
    expect(weekPeriod(new Date("2026-03-29T23:30:00+02:00"))).toBe("3月23日–29日");
  });
});

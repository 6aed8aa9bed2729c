// The report gives the assessment's time as the records list gives every other time: on the
// computer's own clock, whatever its time zone.
import { afterEach, describe, expect, it } from "vitest";
import { monthDayTime } from "../app/records/dates";
import { exportFileName, formatReportTime } from "./reportModel";

const zone = process.env.TZ;
afterEach(() => {
  process.env.TZ = zone;
});

describe("the report's time", () => {
  it.each([
    ["UTC", "2026-03-01T08:23:00Z", "2026/03/01 08:23", "3/1 8:23"],
    ["Asia/Shanghai", "2026-03-01T08:23:00Z", "2026/03/01 16:23", "3/1 16:23"],
    ["America/New_York", "2026-03-01T02:05:00Z", "2026/02/28 21:05", "2/28 21:05"],
  ])("in %s reads the same clock time as the records list", (tz, iso, report, list) => {
    process.env.TZ = tz;
    expect(formatReportTime(iso)).toBe(report);
    expect(monthDayTime(iso)).toBe(list);
    expect(exportFileName("小林", formatReportTime(iso))).toBe(`节拍评估报告-小林-${report.replace(/[/ :]/g, "-")}.pdf`);
  });
});

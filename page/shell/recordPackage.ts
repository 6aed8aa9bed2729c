// The version 2 training-record package: how one subject's records become a
// package for the maker's web service, and the limits a package must keep.
import { summarizeRecord, type SessionRecord } from "./records";
import type { Participant } from "./trainingData";

export const PACKAGE_TEXTS = {
  noPhone: "该学员还没有手机号，请先在「账号与数据」补手机号",
  tooManyRecords: "记录包最多包含 2000 条记录",
  tooManyMetrics: "每条记录最多包含 100 项指标",
  badMetricKey: "指标名称重复或超过 100 个字符",
  badMetricLabel: "指标标签超过 160 个字符",
  badMetricUnit: "指标单位超过 80 个字符",
  badMetricValue: "指标值只能是数字、3000 字以内的文本、是非值或空值",
  conditionsTooLarge: "记录条件超过 24576 字节",
  packageTooLarge: "记录包超过 5242880 字节",
  tooManyValues: "记录包的数据项超过 150000 个",
  tooDeep: "记录包的嵌套超过 12 层",
  textTooLong: "记录包中的文本超过 100000 个字符",
  notFinite: "记录包中的数值必须是有限数",
  notPlain: "记录包只能包含普通对象和列表",
  forbiddenKey: "记录包含有不允许的键名",
  idTooLong: "记录编号超过 160 个字符",
  taskNameTooLong: "任务名称超过 240 个字符",
  blankText: "记录包中的文本不能为空",
  controlCharacter: "记录包中的文本含有控制字符",
  badTime: "记录包中的时间格式不正确",
  endedBeforeStarted: "记录的结束时间早于开始时间",
  badPhone: "手机号不是有效的大陆手机号",
  badBirthYear: "出生年份不正确",
  conflictingRecords: "同一编号的记录内容不一致",
} as const;

export const PACKAGE_SCHEMA = "lumora.training-records";
export const PACKAGE_VERSION = 2;
export const SOURCE_PRODUCT = "rhythm";

export const TASK_NAMES: Record<string, string> = {
  rhythm: "节奏训练",
  rhythmDrive: "节奏训练 · 节奏驾车",
  rhythmFruit: "节奏训练 · 切水果",
  rhythmEnglish: "节奏训练 · 英语切水果",
  rhythmDrum: "节奏训练 · 节奏鼓阵",
  rhythmBasketball: "节奏训练 · 投篮",
  rhythmSoccer: "节奏训练 · 足球射门",
  rhythmCannon: "节奏训练 · 大炮射击",
  rhythmContinue: "节奏训练 · 节拍消失继续拍",
  rhythmPaintball: "节奏训练 · 彩弹射击",
  rhythmColor: "节奏训练 · 毛球节拍",
  rhythmDual: "节奏训练 · 双手节奏基本功",
};

export const METRIC_INFO: Record<string, { label: string; unit: string | null }> = {
  accuracy: { label: "正确率", unit: "%" },
  medianReactionTime: { label: "反应时中位数", unit: "ms" },
  stableLevel: { label: "稳定难度", unit: "级" },
  highestLevel: { label: "最高难度", unit: "级" },
  congruentAccuracy: { label: "一致条件正确率", unit: "%" },
  incongruentAccuracy: { label: "冲突条件正确率", unit: "%" },
  commissions: { label: "误按次数", unit: "次" },
  omissions: { label: "漏按次数", unit: "次" },
  completed: { label: "完成题数", unit: "题" },
  correct: { label: "答对题数", unit: "题" },
  retention: { label: "延迟保持率", unit: "%" },
  retentionAvailable: { label: "有延迟回忆", unit: null },
  switchCost: { label: "切换代价", unit: "ms" },
  firstTryRate: { label: "一次点中率", unit: "%" },
  symbolAccuracy: { label: "识字正确率", unit: "%" },
  meanTapsPerTarget: { label: "平均点击次数", unit: "次" },
  medianFirstOffsetPx: { label: "首点偏差中位数", unit: "px" },
  targetsCompleted: { label: "完成目标数", unit: "个" },
  timingSdMs: { label: "节拍误差标准差", unit: "ms" },
  meanTimingError: { label: "平均节拍误差", unit: "ms" },
};

export const LIMITS = {
  records: 2000,
  metrics: 100,
  metricKey: 100,
  metricLabel: 160,
  metricUnit: 80,
  metricText: 3000,
  conditionsBytes: 24_576,
  packageBytes: 5_242_880,
  values: 150_000,
  depth: 12,
  text: 100_000,
  id: 160,
  taskName: 240,
  personName: 80,
} as const;

export interface PackageMetric {
  key: string;
  label: string;
  value: number | boolean | string | null;
  unit: string | null;
}

export interface PackageRecord {
  localId: string;
  startedAt: string | null;
  endedAt: string | null;
  dataSource: "measured";
  task: { id: string; name: string };
  conditions: { mode: unknown; durationSeconds: unknown; protocolVersion: unknown };
  metrics: PackageMetric[];
  notes: null;
}

export interface RecordPackage {
  schema: string;
  version: number;
  exportedAt: string;
  sourceProduct: string;
  sourceVersion: string;
  person: { phone: string; name: string | null; birthYear: number | null; sex: "male" | "female" | null };
  participant: { localId: string; displayName: string | null };
  records: PackageRecord[];
}

class PackageError extends Error {}
const fail = (text: string): never => {
  throw new PackageError(text);
};

/** The sendable mobile number of a phone value, or the missing-phone failure. */
export function normalizeUploadPhone(value: unknown): string {
  if (typeof value !== "string" && typeof value !== "number") fail(PACKAGE_TEXTS.noPhone);
  let text = String(value).replace(/[\s\-()]/g, "");
  if (text.startsWith("+86")) text = text.slice(3);
  else if (text.startsWith("0086")) text = text.slice(4);
  else if (text.startsWith("86") && text.length === 13) text = text.slice(2);
  if (!/^1[3-9]\d{9}$/.test(text)) fail(PACKAGE_TEXTS.noPhone);
  return text;
}

export function taskName(task: string): string {
  return TASK_NAMES[task] ?? TASK_NAMES.rhythm!;
}

const orNull = <T>(value: T | undefined | null): T | null => (value === undefined ? null : value);

export function packageRecord(record: SessionRecord): PackageRecord {
  const metrics: PackageMetric[] = [];
  for (const [key, value] of Object.entries(summarizeRecord(record))) {
    if (!((typeof value === "number" && Number.isFinite(value)) || typeof value === "boolean")) continue;
    const info = METRIC_INFO[key];
    metrics.push({ key, label: info?.label ?? key, value, unit: info ? info.unit : null });
  }
  return {
    localId: record.id,
    startedAt: orNull(record.startedAt),
    endedAt: orNull(record.endedAt),
    dataSource: "measured",
    task: { id: record.task, name: taskName(record.task) },
    conditions: {
      mode: orNull(record.mode),
      durationSeconds: orNull(record.durationSeconds),
      protocolVersion: orNull(record.protocolVersion),
    },
    metrics,
    notes: null,
  };
}

const isUploadRecord = (r: SessionRecord, subjectId: string) =>
  typeof r.id === "string" &&
  r.id !== "" &&
  r.participantId === subjectId &&
  r.recordKind !== "quickExperience" &&
  typeof r.task === "string" &&
  r.task.startsWith("rhythm");

/** Builds and checks the package of one subject's batch; fails with the first broken rule's text. */
export function buildRecordPackage(
  subject: Participant,
  phone: unknown,
  records: SessionRecord[],
  sourceVersion: string,
  now: Date = new Date(),
): RecordPackage {
  const normalizedPhone = normalizeUploadPhone(phone);
  const yearText = typeof subject.birthDate === "string" ? subject.birthDate.slice(0, 4) : "";
  const birthYear = /^\d{4}$/.test(yearText) ? Number(yearText) : null;
  const sex = subject.gender === "male" || subject.gender === "female" ? subject.gender : null;
  const name = typeof subject.name === "string" && subject.name.trim() ? subject.name.trim() : null;
  const pkg: RecordPackage = {
    schema: PACKAGE_SCHEMA,
    version: PACKAGE_VERSION,
    exportedAt: now.toISOString(),
    sourceProduct: SOURCE_PRODUCT,
    sourceVersion,
    person: {
      phone: normalizedPhone,
      name: name === null ? null : Array.from(name).slice(0, LIMITS.personName).join(""),
      birthYear,
      sex,
    },
    participant: { localId: subject.id, displayName: name },
    records: records.filter((r) => isUploadRecord(r, subject.id)).map(packageRecord),
  };
  return checkRecordPackage(pkg, now);
}

const CONTROL_CHARACTERS = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\u007F]/;
const FORBIDDEN_KEYS = new Set(["__proto__", "constructor", "prototype"]);
const TIME_PATTERN = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,3})?(Z|[+-](\d{2}):(\d{2}))$/;

const utf8Length = (value: unknown) => new TextEncoder().encode(JSON.stringify(value)).length;

function isPlainObject(value: object): boolean {
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/** Checks every value of the package and returns a copy with trimmed texts. */
function checkValues(root: unknown): unknown {
  let count = 0;
  const walk = (value: unknown, depth: number): unknown => {
    count += 1;
    if (count > LIMITS.values) fail(PACKAGE_TEXTS.tooManyValues);
    if (value === null || typeof value === "boolean") return value;
    if (typeof value === "number") return Number.isFinite(value) ? value : fail(PACKAGE_TEXTS.notFinite);
    if (typeof value === "string") {
      if (value.length > LIMITS.text) fail(PACKAGE_TEXTS.textTooLong);
      const trimmed = value.trim();
      if (trimmed === "") fail(PACKAGE_TEXTS.blankText);
      if (CONTROL_CHARACTERS.test(trimmed)) fail(PACKAGE_TEXTS.controlCharacter);
      return trimmed;
    }
    if (typeof value === "object" && depth > LIMITS.depth) fail(PACKAGE_TEXTS.tooDeep);
    if (Array.isArray(value)) return value.map((item) => walk(item, depth + 1));
    if (typeof value === "object" && isPlainObject(value)) {
      const out: Record<string, unknown> = {};
      for (const key of Object.keys(value)) {
        if (FORBIDDEN_KEYS.has(key)) fail(PACKAGE_TEXTS.forbiddenKey);
        out[key] = walk((value as Record<string, unknown>)[key], depth + 1);
      }
      return out;
    }
    return fail(PACKAGE_TEXTS.notPlain);
  };
  return walk(root, 0);
}

function isValidTime(text: unknown): boolean {
  if (typeof text !== "string") return false;
  const m = TIME_PATTERN.exec(text);
  if (!m) return false;
  const [year, month, day, hour, minute, second] = m.slice(1, 7).map(Number) as [number, number, number, number, number, number];
  const daysInMonth = new Date(Date.UTC(year, month, 0)).getUTCDate();
  const zoneOk = m[8] === "Z" || (Number(m[9]) <= 23 && Number(m[10]) <= 59);
  return (
    month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth && hour <= 23 && minute <= 59 && second <= 59 && zoneOk &&
    !Number.isNaN(Date.parse(text))
  );
}

function canonicalJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(",")}]`;
  if (value !== null && typeof value === "object") {
    const entries = Object.keys(value)
      .sort()
      .map((key) => `${JSON.stringify(key)}:${canonicalJson((value as Record<string, unknown>)[key])}`);
    return `{${entries.join(",")}}`;
  }
  return JSON.stringify(value);
}

/** Checks a package against the service's limits; returns it with trimmed texts, or fails. */
export function checkRecordPackage(input: RecordPackage, now: Date = new Date()): RecordPackage {
  const pkg = checkValues(input) as RecordPackage;
  if (!Array.isArray(pkg.records)) fail(PACKAGE_TEXTS.notPlain);
  if (pkg.records.length > LIMITS.records) fail(PACKAGE_TEXTS.tooManyRecords);
  if (!isValidTime(pkg.exportedAt)) fail(PACKAGE_TEXTS.badTime);
  for (const record of pkg.records) {
    const metrics = Array.isArray(record.metrics) ? record.metrics : [];
    if (metrics.length > LIMITS.metrics) fail(PACKAGE_TEXTS.tooManyMetrics);
    const keys = new Set<string>();
    for (const metric of metrics) {
      if (typeof metric.key !== "string" || metric.key.length > LIMITS.metricKey || keys.has(metric.key)) {
        fail(PACKAGE_TEXTS.badMetricKey);
      }
      keys.add(metric.key);
      if (typeof metric.label !== "string" || metric.label.length > LIMITS.metricLabel) fail(PACKAGE_TEXTS.badMetricLabel);
      if (metric.unit !== null && (typeof metric.unit !== "string" || metric.unit.length > LIMITS.metricUnit)) {
        fail(PACKAGE_TEXTS.badMetricUnit);
      }
      const value = metric.value;
      const valueOk =
        value === null ||
        typeof value === "number" ||
        typeof value === "boolean" ||
        (typeof value === "string" && value.length <= LIMITS.metricText);
      if (!valueOk) fail(PACKAGE_TEXTS.badMetricValue);
    }
    if (utf8Length(record.conditions) > LIMITS.conditionsBytes) fail(PACKAGE_TEXTS.conditionsTooLarge);
    if (typeof record.localId !== "string" || record.localId.length > LIMITS.id) fail(PACKAGE_TEXTS.idTooLong);
    if (typeof record.task?.id !== "string" || record.task.id.length > LIMITS.id) fail(PACKAGE_TEXTS.idTooLong);
    if (typeof record.task.name !== "string" || record.task.name.length > LIMITS.taskName) fail(PACKAGE_TEXTS.taskNameTooLong);
    for (const time of [record.startedAt, record.endedAt]) {
      if (time !== null && !isValidTime(time)) fail(PACKAGE_TEXTS.badTime);
    }
    if (record.startedAt !== null && record.endedAt !== null && Date.parse(record.endedAt) < Date.parse(record.startedAt)) {
      fail(PACKAGE_TEXTS.endedBeforeStarted);
    }
  }
  if (typeof pkg.participant?.localId !== "string" || pkg.participant.localId.length > LIMITS.id) fail(PACKAGE_TEXTS.idTooLong);
  if (typeof pkg.person?.phone !== "string" || !/^1[3-9]\d{9}$/.test(pkg.person.phone)) fail(PACKAGE_TEXTS.badPhone);
  const year = pkg.person.birthYear;
  if (year !== null && !(Number.isInteger(year) && year >= 1900 && year <= now.getFullYear())) fail(PACKAGE_TEXTS.badBirthYear);
  const seen = new Map<string, string>();
  for (const record of pkg.records) {
    const text = canonicalJson(record);
    const earlier = seen.get(record.localId);
    if (earlier !== undefined && earlier !== text) fail(PACKAGE_TEXTS.conflictingRecords);
    seen.set(record.localId, text);
  }
  if (utf8Length(pkg) > LIMITS.packageBytes) fail(PACKAGE_TEXTS.packageTooLarge);
  return pkg;
}

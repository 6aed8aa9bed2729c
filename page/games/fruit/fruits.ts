// The fruit kinds in the order of the sprite cells (5 columns × 4 rows).

export const FRUITS = [
  "apple",
  "kiwi",
  "peach",
  "watermelon",
  "banana",
  "pineapple",
  "strawberry",
  "hamimelon",
  "lychee",
  "orange",
  "grapes",
  "mango",
  "pear",
  "lemon",
  "cherry",
  "dragonfruit",
  "coconut",
  "pomegranate",
  "blueberry",
  "avocado",
] as const;

export type Fruit = (typeof FRUITS)[number];

export const SHEET_COLUMNS = 5;

export function sheetCell(index: number): { column: number; row: number } {
  return { column: index % SHEET_COLUMNS, row: Math.floor(index / SHEET_COLUMNS) };
}

// The fruit sprite sheets as bundled picture addresses.
import whole from "./assets/fruit-whole.svg";
import sliced from "./assets/fruit-sliced.svg";

export const FRUIT_WHOLE_SHEET: string = whole;
export const FRUIT_SLICED_SHEET: string = sliced;

// Types of screen-checks.mjs for the TypeScript tests that use it.
export function buttonContrast(name: string): string;
export function buttonsOutOfView(selector: string): string;
export function textContrasts(selector: string): string;
export function wholeInView(selector: string): string;

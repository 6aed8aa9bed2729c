// Types of screen-checks.mjs for the TypeScript tests that use it.
export function buttonContrast(name: string): string;
export function buttonsOutOfView(selector: string): string;

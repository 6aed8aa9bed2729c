// Front-end settings, compiled in at build time.

export const PRODUCT_NAME = "Quillan";
export const APP_VERSION = "0.159.0";
export const PRODUCT_SLUG = "tempodeck";

export interface FrontendSettings {
  /** Product slug sent with every update check. */
  slug: string;
  /** Origin of the maker's web service, without a trailing "/"; empty when none is configured. */
  server: string;
  /** True when a service address is configured. */
  enabled: boolean;
  productName: string;
  appVersion: string;
}

/** The service address as configured: white space and trailing "/" removed. */
export function serviceAddress(configured: string | undefined): string {
  return String(configured ?? "").trim().replace(/\/+$/, "");
}

export function makeFrontendSettings(configuredServer: string | undefined): FrontendSettings {
  const server = serviceAddress(configuredServer);
  return { slug: PRODUCT_SLUG, server, enabled: server !== "", productName: PRODUCT_NAME, appVersion: APP_VERSION };
}

export const frontendSettings: FrontendSettings = makeFrontendSettings(import.meta.env.VITE_QUILLAN_SERVICE_URL);

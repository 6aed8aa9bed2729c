// Build settings of the page, read from Vite's environment at build time.
interface ImportMetaEnv {
  /** Origin of the maker's web service (update server and record upload); empty turns both off. */
  readonly VITE_QUILLAN_SERVICE_URL?: string;
}

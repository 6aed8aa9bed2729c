// The rhythm layer's settings read and write local storage through the page's one
// storage wrapper; this path stays for the modules that import it from here.
export { readStorage, readStorageText, removeStorage, writeStorage, type StoredRead } from "../shell/pageStorage";
export { isPlainObject, parseJson } from "../shell/plainData";

// The service contact code: a real QR code of a placeholder address, drawn module by module.
import qrcode from "qrcode-generator";
import { el, svg } from "../svg.mjs";

export const SERVICE_ADDRESS = "https://service.example/quillan";

/** The dark modules of the code as rows of booleans. */
export const serviceQrModules = (text = SERVICE_ADDRESS) => {
  const code = qrcode(0, "M");
  code.addData(text, "Byte");
  code.make();
  const size = code.getModuleCount();
  return Array.from({ length: size }, (_, row) => Array.from({ length: size }, (_, col) => code.isDark(row, col)));
};

const MODULE = 10;
const QUIET = 4;

export const serviceQr = () => {
  const modules = serviceQrModules();
  const side = (modules.length + 2 * QUIET) * MODULE;
  let d = "";
  modules.forEach((row, y) => {
    row.forEach((dark, x) => {
      if (dark) d += `M${(x + QUIET) * MODULE} ${(y + QUIET) * MODULE}h${MODULE}v${MODULE}h-${MODULE}z`;
    });
  });
  return svg(
    side,
    side,
    el("rect", { width: side, height: side, fill: "#ffffff" }),
    el("path", { d, fill: "#123f73", "shape-rendering": "crispEdges" }),
  );
};

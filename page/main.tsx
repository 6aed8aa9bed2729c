import { boot } from "./shell/boot";

boot(document.getElementById("root"));

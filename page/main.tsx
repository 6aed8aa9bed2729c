import "./shell/styles.css";
import { boot } from "./shell/boot";

void boot(document.getElementById("root"));

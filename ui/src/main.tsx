import "./styles/fonts";
import "./styles/base.css";
import "./main/frame.css";
import "./auth/signin.css";
import "./overlay/overlay.css";
import "./styles/preview.css";
import { start_preview } from "./demo/preview";
import { bootstrap } from "./bootstrap";

start_preview();
bootstrap(document.getElementById("root")!);

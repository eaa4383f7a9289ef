import "./styles/fonts";
import "./styles/base.css";
import "./main/frame.css";
import "./auth/signin.css";
import "./overlay/overlay.css";
import "./styles/preview.css";
import { shell_present } from "./shell";
import { start_preview } from "./demo/preview";
import { bootstrap } from "./bootstrap";

// Outside the desktop shell the page is the browser preview: it installs its stand-ins for the shell
// and the backend and says how the page starts. Nothing else in the page asks which one it is.
bootstrap(document.getElementById("root")!, shell_present() ? undefined : start_preview());

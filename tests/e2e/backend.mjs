// Stand-in of the hosted backend: plain HTTP on loopback answering the sign-in library's auth
// paths and the functions "me", "session-start", "session-end", "coach" and "report-error".
// Every request is recorded, proxy CONNECTs too (the suite points HTTPS_PROXY here, so a request
// meant for another host shows up and is refused).
import { createServer } from "node:http";

export const ACCESS_TOKEN = "e2e.access.token";
export const DEEPGRAM_TOKEN = "e2e-deepgram-credential";
export const EMAIL = "sam@example.com";
export const CODE = "123456";

const cors = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "*",
  "access-control-allow-methods": "GET, POST, PUT, OPTIONS",
};

const user = { id: "user-e2e", aud: "authenticated", role: "authenticated", email: EMAIL };

export class Backend {
  constructor({ port }) {
    this.port = port;
    this.requests = [];
    this.next_session = 1;
    // Set by a test: the logout request then fails as an unavailable service would answer it.
    this.logout_fails = false;
    this.server = createServer((req, res) => this.serve(req, res));
    this.server.on("connect", (req, socket) => {
      this.requests.push({ method: "CONNECT", path: req.url, headers: req.headers, body: null });
      socket.end("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    });
  }

  start() {
    return new Promise((resolve, reject) => {
      this.server.once("error", reject);
      this.server.listen(this.port, "127.0.0.1", resolve);
    });
  }

  stop() {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  /** Recorded requests to a path (without the query), optionally of one method. */
  seen(path, method = "POST") {
    return this.requests.filter((r) => r.path.split("?")[0] === path && r.method === method);
  }

  serve(req, res) {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      let body = null;
      try {
        body = text ? JSON.parse(text) : null;
      } catch {
        body = text;
      }
      const entry = { method: req.method, path: req.url, headers: req.headers, body, origin: req.headers.origin };
      this.requests.push(entry);
      const reply = (status, value) => {
        res.writeHead(status, { ...cors, "content-type": "application/json" });
        res.end(JSON.stringify(value));
      };
      if (req.method === "OPTIONS") {
        res.writeHead(204, cors);
        return res.end();
      }
      const path = req.url.split("?")[0];
      const signed_in = req.headers.authorization === `Bearer ${ACCESS_TOKEN}`;
      switch (path) {
        case "/auth/v1/otp":
          return reply(200, {});
        case "/auth/v1/verify":
          if (body?.token !== CODE || body?.email !== EMAIL)
            return reply(403, { code: "otp_expired", msg: "Token has expired or is invalid" });
          return reply(200, {
            access_token: ACCESS_TOKEN,
            token_type: "bearer",
            expires_in: 3600,
            expires_at: Math.floor(Date.now() / 1000) + 3600,
            refresh_token: "e2e-refresh",
            user,
          });
        case "/auth/v1/user":
          return signed_in ? reply(200, user) : reply(401, { msg: "not signed in" });
        case "/auth/v1/logout":
          return this.logout_fails ? reply(503, {}) : reply(204, {});
      }
      if (!path.startsWith("/functions/v1/")) return reply(404, { message: `unexpected ${path}` });
      if (!signed_in) return reply(401, { error: "unauthenticated", message: "Sign in to continue." });
      switch (path.slice("/functions/v1/".length)) {
        case "me":
          return reply(200, { email: EMAIL, plan: "free" });
        case "session-start":
          return reply(200, { session_id: `backend-${this.next_session++}`, deepgram_token: DEEPGRAM_TOKEN });
        case "session-end":
        case "report-error":
          return reply(200, { ok: true });
        case "coach":
          return reply(200, { summary: "Clear and well paced.", strengths: ["Clear opening"], questions: [] });
        default:
          return reply(404, { error: "not_found", message: `unexpected ${path}` });
      }
    });
  }
}

// What the program needs to talk to the local stand-ins: a certificate for the speech service's
// TLS and an environment that points the program at them.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";
import { Backend } from "./backend.mjs";
import { Mic } from "./mic.mjs";
import { SpeechService } from "./speech_service.mjs";

/** A self-signed certificate for 127.0.0.1 in `dir`: { cert, key, file }. */
export function make_certificate(dir) {
  mkdirSync(dir, { recursive: true });
  execFileSync("openssl", ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem")], { stdio: "ignore" });
  return { cert: readFileSync(join(dir, "cert.pem")), key: readFileSync(join(dir, "key.pem")), file: join(dir, "cert.pem") };
}

/** The program's environment: this process's, with its data under `data_home`. */
export function app_env({ data_home, certificate, backend_origin }) {
  mkdirSync(data_home, { recursive: true });
  return {
    ...process.env,
    XDG_DATA_HOME: data_home,
    // The speech client trusts the stand-in through OpenSSL's default verify paths.
    SSL_CERT_FILE: certificate.file,
    // A request for any other host goes through the backend stand-in, which records and refuses it.
    HTTPS_PROXY: backend_origin,
    https_proxy: backend_origin,
    NO_PROXY: "127.0.0.1",
    no_proxy: "127.0.0.1",
  };
}

/**
 * The stand-ins of a suite file, started before its tests and stopped after them: the backend, the
 * speech service answering with `talk` behind a certificate of its own (named by `name`), and the
 * microphone's pipe. The object's fields are set once they run; its app_env(data_home) is the
 * program's environment against them.
 */
export function suite_standins(name, talk) {
  const env = process.env;
  const backend_origin = `http://127.0.0.1:${env.LIRRA_E2E_BACKEND_PORT}`;
  const s = { app_env: (data_home) => app_env({ data_home, certificate: s.tls, backend_origin }) };
  before(async () => {
    s.tls = make_certificate(join(env.LIRRA_E2E_TMP, `tls-${name}`));
    s.backend = new Backend({ port: Number(env.LIRRA_E2E_BACKEND_PORT) });
    s.speech = new SpeechService({ port: Number(env.LIRRA_E2E_SPEECH_PORT), cert: s.tls.cert, key: s.tls.key, talk });
    await s.backend.start();
    await s.speech.start();
    s.mic = await Mic.open(env.LIRRA_E2E_MIC);
  });
  after(async () => {
    await s.mic?.close();
    await s.speech?.stop();
    await s.backend?.stop();
  });
  return s;
}

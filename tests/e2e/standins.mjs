// What the program needs to talk to the local stand-ins: a certificate for the speech service's
// TLS and an environment that points the program at them.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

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

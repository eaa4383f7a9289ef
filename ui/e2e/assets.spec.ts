// The asset set the shell embeds: the page, one script, one stylesheet and the 48 font files.
import { expect, test } from "@playwright/test";
import { readdirSync, readFileSync } from "node:fs";

const dist = new URL("../dist/", import.meta.url);

test("the build output is index.html, one script, one stylesheet and 48 font files", () => {
  const assets = readdirSync(new URL("assets/", dist));
  expect(readdirSync(dist).sort()).toEqual(["assets", "index.html"]);
  const scripts = assets.filter((f) => f.endsWith(".js"));
  const styles = assets.filter((f) => f.endsWith(".css"));
  const fonts = assets.filter((f) => /\.woff2?$/.test(f));
  expect(scripts).toEqual([expect.stringMatching(/^index-[\w-]+\.js$/)]);
  expect(styles).toEqual([expect.stringMatching(/^index-[\w-]+\.css$/)]);
  expect(assets).toHaveLength(50);
  const names = fonts.map((f) => f.replace(/-[\w-]{8}(\.woff2?)$/, "$1")).sort();
  const expected: string[] = [];
  for (const [family, weights, subsets] of [
    ["ibm-plex-sans", [400, 500, 600], ["cyrillic", "cyrillic-ext", "greek", "latin", "latin-ext", "vietnamese"]],
    ["space-grotesk", [500, 700], ["latin", "latin-ext", "vietnamese"]],
  ] as const) {
    for (const w of weights) for (const s of subsets) for (const ext of [".woff", ".woff2"]) expected.push(`${family}-${s}-${w}-normal${ext}`);
  }
  expect(names).toEqual(expected.sort());

  const html = readFileSync(new URL("index.html", dist), "utf8");
  expect(html).toContain('<html lang="en">');
  expect(html).toContain("<title>Lirra</title>");
  expect(html).toContain('<div id="root"></div>');
  expect(html.match(/<script\b/g)).toHaveLength(1);
  expect(html).toContain(`<script type="module" crossorigin src="/assets/${scripts[0]}"></script>`);
  expect(html).toContain(`href="/assets/${styles[0]}"`);

  // Every face swaps, lists WOFF2 before WOFF, and nothing is loaded from outside the asset set.
  const css = readFileSync(new URL(`assets/${styles[0]}`, dist), "utf8");
  const faces = css.match(/@font-face\{[^}]*\}/g) ?? [];
  expect(faces).toHaveLength(24);
  for (const face of faces) {
    expect(face).toContain("font-display:swap");
    expect(face).toMatch(/src:url\(\/assets\/[^)]+\.woff2\)format\("woff2"\),url\(\/assets\/[^)]+\.woff\)format\("woff"\)/);
  }
  expect(css).not.toMatch(/url\((?!\/assets\/)/);
});

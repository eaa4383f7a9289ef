// Checks over the page's own sources as text: no module reaches itself through its imports (type
// imports included), and the native side's event names are written only in lib/events.ts.
import { describe, expect, it } from "vitest";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const root = dirname(fileURLToPath(import.meta.url));

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

/** The page module a relative specifier names, or null (a package, a stylesheet, a font). */
function resolve(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = join(dirname(from), specifier);
  const found = [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")].find(
    (path) => /\.tsx?$/.test(path) && existsSync(path),
  );
  return found ?? null;
}

/** Every circle of imports below `dir`, each as "a.ts -> b.ts -> a.ts" from its first module by path. */
function import_circles(dir: string): string[] {
  const files = sources(dir);
  const edges = new Map<string, string[]>();
  for (const file of files) {
    const text = readFileSync(file, "utf8");
    const imported = ts.preProcessFile(text, true, true).importedFiles.map((f) => resolve(file, f.fileName));
    edges.set(file, [...new Set(imported.filter((f): f is string => f !== null))]);
  }
  // Tarjan's strongly connected components: a component of two or more modules, or a module that
  // imports itself, is a circle.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const on_stack = new Set<string>();
  const circles: string[] = [];
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    on_stack.add(file);
    for (const next of edges.get(file) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (on_stack.has(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component: string[] = [];
    let top: string;
    do {
      top = stack.pop()!;
      on_stack.delete(top);
      component.push(top);
    } while (top !== file);
    if (component.length > 1 || edges.get(file)!.includes(file)) circles.push(circle_through(component, edges, dir));
  };
  for (const file of [...files].sort()) if (!index.has(file)) visit(file);
  return circles.sort();
}

/** One circle within a strongly connected component, from its first module by path and back to it. */
function circle_through(component: string[], edges: Map<string, string[]>, dir: string): string {
  const members = new Set(component);
  const start = [...component].sort()[0];
  // Breadth first from the start's imports until the start comes round again: a shortest circle.
  const came_from = new Map<string, string>();
  const queue = [start];
  while (queue.length > 0) {
    const file = queue.shift()!;
    const next = (edges.get(file) ?? []).filter((n) => members.has(n));
    if (next.includes(start)) {
      const path = [file];
      while (path[0] !== start) path.unshift(came_from.get(path[0])!);
      return [...path, start].map((f) => relative(dir, f)).join(" -> ");
    }
    for (const n of next) {
      if (came_from.has(n) || n === start) continue;
      came_from.set(n, file);
      queue.push(n);
    }
  }
  return component.map((f) => relative(dir, f)).join(", ");
}

/** The string literals of a source that name a native event ("lirra://" other than the asset scheme). */
function event_literals(file: string, text: string): string[] {
  const found: string[] = [];
  const walk = (node: ts.Node) => {
    if ((ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) && /^lirra:\/\/(?!localhost\/)/.test(node.text)) {
      found.push(node.text);
    }
    node.forEachChild(walk);
  };
  walk(ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS));
  return found;
}

describe("the page's sources", () => {
  it("import one another without a circle", () => {
    expect(import_circles(root)).toEqual([]);
  });

  it("a circle is found through type imports, re-exports, dynamic imports and index modules", () => {
    const dir = mkdtempSync(join(tmpdir(), "lirra-imports-"));
    try {
      const files: Record<string, string> = {
        "a.ts": 'import type { B } from "./b";\nexport type A = B;',
        "b.ts": 'export * from "./lib";\nexport type B = number;',
        "lib/index.ts": 'import "./style.css";\nexport const load = () => import("../a");',
        "c.tsx": 'import { load } from "./lib";\nimport React from "react";\nexport const C = load;',
        "self.ts": 'export * from "./self";',
      };
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(dir, name)), { recursive: true });
        writeFileSync(join(dir, name), text);
      }
      expect(import_circles(dir)).toEqual(["a.ts -> b.ts -> lib/index.ts -> a.ts", "self.ts -> self.ts"]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("name the native events only in lib/events.ts", () => {
    const elsewhere = sources(root)
      .filter((file) => relative(root, file) !== join("lib", "events.ts"))
      .flatMap((file) => event_literals(file, readFileSync(file, "utf8")).map((name) => `${relative(root, file)}: ${name}`));
    expect(elsewhere).toEqual([]);
  });
});

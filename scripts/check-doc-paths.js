// Fails when README.md, CONTRIBUTING.md or a page of docs/ names a file or folder of the project that
// does not exist, or links to a heading that is not there.
//   node scripts/check-doc-paths.js [DOC.md ...]
//
// Read as paths: every link target, and every `code span` with a slash in it. A code span is found
// when it names a path from the project's top, from the doc's own folder, or the end of a path that
// exists (`outputs/page/` in the preview's manual); `*` and `<placeholder>` stand for any name. Left
// out: what the install step, the builds and runs make (deb-src/, build/, dist/, out/, node_modules/),
// absolute paths, addresses, options and package names.
'use strict';
const fs = require('fs');
const path = require('path');

const top = path.resolve(__dirname, '..');
const generated = ['deb-src/', 'build/', 'dist/', 'out/', 'node_modules/'];

// Every file and folder of the project (what git tracks, or the tree without generated folders).
function projectPaths() {
  const found = [];
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(top, rel), { withFileTypes: true })) {
      const name = rel ? `${rel}/${entry.name}` : entry.name;
      if (entry.name === '.git' || generated.includes(`${name}/`)) continue;
      if (entry.isDirectory()) {
        found.push(`${name}/`);
        walk(name);
      } else {
        found.push(name);
      }
    }
  };
  walk('');
  return found;
}

function globToRegExp(text) {
  const escaped = text.replace(/<[^>]*>/g, '*').replace(/[.+?^${}()|[\]\\]/g, '\\$&');
  return escaped.replace(/\*/g, '[^/]+');
}

// GitHub's anchor for a heading: lower case, no punctuation but - and _, spaces as -.
function anchorOf(heading) {
  return heading.trim().toLowerCase().replace(/[^\p{L}\p{N} _-]/gu, '').replace(/ /g, '-');
}

function anchorsIn(file) {
  const text = fs.readFileSync(file, 'utf8').replace(/^```[\s\S]*?^```/gm, '');
  return new Set([...text.matchAll(/^#{1,6}\s+(.*)$/gm)].map(m => anchorOf(m[1])));
}

function looksLikePath(span) {
  if (!span.includes('/') || /\s/.test(span)) return false;
  if (/^(\/|~|@|-|\.\.?\/?$|[a-z]+:)/i.test(span)) return false;  // absolute, home, package, option, ./, URL
  return !generated.some(g => span.startsWith(g));
}

function checkDoc(doc, all) {
  const problems = [];
  const rel = path.relative(top, doc).split(path.sep).join('/');
  const folder = path.posix.dirname(rel);
  const text = fs.readFileSync(doc, 'utf8');
  text.split('\n').forEach((line, i) => {
    const where = `${rel}:${i + 1}`;
    for (const [, target] of line.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/i.test(target)) continue;  // an address
      const [file, anchor] = target.split('#');
      const resolved = file ? path.join(path.dirname(doc), file) : doc;
      if (!fs.existsSync(resolved)) {
        problems.push(`${where}: the link ${target} leads to no file`);
      } else if (anchor && resolved.endsWith('.md') && !anchorsIn(resolved).has(anchor)) {
        problems.push(`${where}: the link ${target} names no heading of ${path.relative(top, resolved)}`);
      }
    }
    for (const [, span] of line.matchAll(/`([^`]+)`/g)) {
      if (!looksLikePath(span)) continue;
      const pattern = globToRegExp(span.replace(/^\.\//, ''));
      const fromTop = new RegExp(`^${pattern}/?$`);
      const fromDoc = new RegExp(`^${globToRegExp(folder === '.' ? '' : `${folder}/`)}${pattern}/?$`);
      const asEnd = new RegExp(`(^|/)${pattern}/?$`);
      if (!all.some(p => fromTop.test(p) || fromDoc.test(p) || asEnd.test(p)))
        problems.push(`${where}: \`${span}\` names nothing in the project`);
    }
  });
  return problems;
}

function main() {
  const docs = process.argv.length > 2
    ? process.argv.slice(2).map(d => path.resolve(d))
    : ['README.md', 'CONTRIBUTING.md', ...fs.readdirSync(path.join(top, 'docs')).filter(f => f.endsWith('.md')).map(f => `docs/${f}`)]
      .map(d => path.join(top, d));
  const all = projectPaths();
  const problems = docs.flatMap(doc => checkDoc(doc, all));
  for (const p of problems) console.log(p);
  console.log(problems.length === 0 ? `every path named in ${docs.length} documents exists` : `${problems.length} paths name nothing`);
  process.exitCode = problems.length === 0 ? 0 : 1;
}

if (require.main === module) main();
module.exports = { anchorOf, looksLikePath, checkDoc };

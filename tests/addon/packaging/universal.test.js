// The README's line for each packager that makes a universal app ("A
// universal app" in "Shipping on a Mac"): does its x64ArchFiles pattern match
// the helper where the README's extraFiles line puts it in the bundle, as the
// packager's @electron/universal finds and matches it?
//
// The helper's path is computed by @electron/universal 2.0.3's own
// getAllAppFiles (the version electron-builder 26 pins) over a bundle made
// here, with a universal Mach-O header in the helper's place, and matched as
// its makeUniversalApp matches x64ArchFiles: minimatch with matchBase.
// @electron/packager 20 (Electron Forge) uses @electron/universal 3.x, whose
// matchGlob is node's path.matchesGlob on that path when the pattern has a
// '/', else on the file name; 3.x needs node 22, so that one call is made here
// with node's own function. makeUniversalApp itself runs only on macOS and is
// not run.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');

const universal = path.dirname(require.resolve('@electron/universal/package.json'));
const { getAllAppFiles, AppFileType } = require(path.join(universal, 'dist/cjs/file-utils.js'));
// The minimatch that @electron/universal itself requires.
const { minimatch } = require(require.resolve('minimatch', { paths: [universal] }));

const readme = fs.readFileSync(path.join(__dirname, '../../../README.md'), 'utf8');

function readmeLine(prefix) {
  const line = readme.split('\n').find((text) => text.trimStart().startsWith(prefix));
  assert.ok(line, `README has no line starting with ${prefix}`);
  return line.slice(line.indexOf('`') + 1, line.lastIndexOf('`'));
}

// Where extraFiles puts the helper: Contents/ + its "to".
function helperInBundle() {
  const match = readme.match(/"extraFiles": \[\{ "from": "[^"]*", "to": "([^"]+)" \}\]/);
  assert.ok(match, 'README has no extraFiles line for the helper');
  return path.join('Contents', match[1]);
}

// A bundle with a universal Mach-O (fat header, x86_64 and arm64) in the helper's place.
function bundleWithHelper() {
  const app = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'halvo-universal-')), 'Host.app');
  const helper = path.join(app, helperInBundle());
  fs.mkdirSync(path.dirname(helper), { recursive: true });
  const header = Buffer.alloc(4096);
  header.writeUInt32BE(0xcafebabe, 0); // FAT_MAGIC
  header.writeUInt32BE(2, 4); // nfat_arch
  header.writeUInt32BE(0x01000007, 8); // CPU_TYPE_X86_64
  header.writeUInt32BE(3, 12);
  header.writeUInt32BE(0x01000000 | 12, 28); // CPU_TYPE_ARM64
  fs.writeFileSync(helper, header);
  return app;
}

async function helperAsFound() {
  const app = bundleWithHelper();
  try {
    const files = await getAllAppFiles(fs.realpathSync(app));
    const helper = files.find((file) => path.basename(file.relativePath) === 'halvo-voice-media');
    assert.ok(helper, 'getAllAppFiles does not list the helper');
    assert.strictEqual(helper.type, AppFileType.MACHO, 'getAllAppFiles does not take the helper for Mach-O');
    return helper.relativePath;
  } finally {
    fs.rmSync(path.dirname(app), { recursive: true, force: true });
  }
}

test('electron-builder: mac.x64ArchFiles matches the helper as @electron/universal 2.0.3 matches it', async () => {
  const config = JSON.parse(`{${readmeLine('- electron-builder: `')}}`);
  const pattern = config.mac.x64ArchFiles;
  const relativePath = await helperAsFound();
  assert.ok(minimatch(relativePath, pattern, { matchBase: true }), `${pattern} does not match ${relativePath}`);
  assert.ok(!minimatch('Contents/MacOS/Host', pattern, { matchBase: true }), `${pattern} also matches the app's own binary`);
});

test('Electron Forge: packagerConfig.osxUniversal.x64ArchFiles matches the helper as @electron/universal 3.x matches it', async () => {
  const config = new Function(`return {${readmeLine('- Electron Forge: `')}};`)();
  const pattern = config.packagerConfig.osxUniversal.x64ArchFiles;
  const relativePath = await helperAsFound();
  const matchGlob = (file, glob) => path.matchesGlob(glob.includes('/') ? file : path.basename(file), glob);
  assert.ok(matchGlob(relativePath, pattern), `${pattern} does not match ${relativePath}`);
  assert.ok(!matchGlob('Contents/MacOS/Host', pattern), `${pattern} also matches the app's own binary`);
});

'use strict';
// Writes the download page of a release, FOLDER/index.html, from the files
// in FOLDER: for each system, which file to take, its size and SHA-256,
// and how to install and start it. Every name, size and checksum on the
// page is read from the files themselves.
//
// Usage: node platforms/release/page.js FOLDER VERSION [--fingerprint F]
//        [--apt-url URL] [--authenticode SIGNER]
// F is the fingerprint of the key that signs SHA256SUMS and the apt
// repository, when one does; URL is the address of the repository, FOLDER's
// apt/, when the release has one; SIGNER the name on the certificate that
// signs the Windows files, when one does.
//
// The page loads nothing but its icon and its screenshot, from its own
// folder, and runs no script: its content security policy allows only its
// own style, by its hash, and images of the folder.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

function usage() {
  console.error('usage: node platforms/release/page.js FOLDER VERSION [--fingerprint F] ' +
                '[--apt-url URL] [--authenticode SIGNER]');
  process.exit(2);
}
const [folder, version, ...rest] = process.argv.slice(2);
const options = {};
for (let i = 0; i < rest.length; i += 2) {
  if (!['--fingerprint', '--apt-url', '--authenticode'].includes(rest[i]) || rest[i + 1] === undefined)
    usage();
  options[rest[i].slice(2)] = rest[i + 1];
}
if (!folder || !version) usage();
const fingerprint = options.fingerprint;

function file(name) {
  const bytes = fs.readFileSync(path.join(folder, name));
  return { name, size: bytes.length, sha256: crypto.createHash('sha256').update(bytes).digest('hex') };
}

const escape = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;')
  .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
// A path of the folder as a link: each part percent-encoded ('+' of a
// snapshot's version included, which some hosts read as a space).
const href = (name) => name.split('/').map(encodeURIComponent).join('/');

function size(bytes) {
  const [n, unit] = bytes >= 1e6 ? [bytes / 1e6, 'MB'] : [bytes / 1e3, 'kB'];
  return `${n.toFixed(1)} ${unit} (${bytes.toLocaleString('en-US')} bytes)`;
}

// One file: its link, what it is for, its size and its SHA-256.
function entry(f, what) {
  return `<li><a href="${href(f.name)}">${escape(f.name)}</a>${what ? ` <span>${escape(what)}</span>` : ''}
<dl><dt>Size</dt><dd>${size(f.size)}</dd><dt>SHA-256</dt><dd><code>${f.sha256}</code></dd></dl></li>`;
}
const list = (entries) => `<ul class="files">\n${entries.join('\n')}\n</ul>`;

const names = fs.readdirSync(folder);
const need = (name) => {
  if (!names.includes(name)) throw new Error(`page.js: ${folder} has no ${name}`);
  return file(name);
};
// The Debian releases and their packaged architectures, and the words for
// each machine, as the table of what is built where gives them.
const table = JSON.parse(fs.readFileSync(path.join(__dirname, '..', '..', 'platforms.json'), 'utf8'));
const releases = table.debian;
const machine = (arch) => table.architectures[arch].machine;
const arches = [...new Set(releases.flatMap((r) => r.packaged))];
const debs = [];
for (const release of releases)
  for (const arch of release.packaged)
    debs.push(entry(need(`twofires-${version}-debian${release.number}-${arch}.deb`),
                    `Debian ${release.number} (${release.name}), ${arch}: ${machine(arch)}`));
// "Debian 12 or 13", "12.x is Debian 12, 13.x is Debian 13"
const numbers = releases.map((r) => r.number);
const either = (words) => words.length > 1 ? `${words.slice(0, -1).join(', ')} or ${words[words.length - 1]}` : words[0];
const debianNumbers = either(numbers.map(String));
const debianVersions = numbers.map((n) => `${n}.x is Debian ${n}`).join(', ');
// "amd64 on a 64-bit PC, arm64 on a 64-bit ARM machine (a Raspberry Pi ...)"
const onMachines = arches.map((arch) => {
  const example = table.architectures[arch].for_example;
  return `${arch} on ${machine(arch)}${example ? ` (${example})` : ''}`;
}).join(', ');
const first = releases[0];
const dsc = names.filter((n) => /^twofires_.*\.dsc$/.test(n));
if (dsc.length !== 1) throw new Error(`page.js: ${folder} has ${dsc.length} .dsc files`);
const debianPart = names.filter((n) => /^twofires_.*\.debian\.tar\.xz$/.test(n));
const hosted = fs.readdirSync(path.join(folder, 'play')).sort().map((n) => file(`play/${n}`));

// The apt repository: the commands that add it, for each Debian release,
// and what they fetch.
let aptSection = '';
if (options['apt-url']) {
  const base = options['apt-url'].replace(/\/?$/, '/');
  for (const name of ['twofires-archive-keyring.pgp', 'twofires.pref',
                      ...releases.map((r) => `twofires-debian${r.number}.sources`)])
    if (!fs.existsSync(path.join(folder, 'apt', name))) throw new Error(`page.js: ${folder} has no apt/${name}`);
  const blocks = releases.map((r) => `<p>On Debian ${r.number}:</p>
<pre><code>sudo apt install curl
sudo curl -fsSL --output-dir /etc/apt -o keyrings/twofires-archive-keyring.pgp ${escape(base)}twofires-archive-keyring.pgp -o sources.list.d/twofires.sources ${escape(base)}twofires-debian${r.number}.sources -o preferences.d/twofires.pref ${escape(base)}twofires.pref
sudo apt update &amp;&amp; sudo apt install twofires</code></pre>`).join('\n');
  aptSection = `<h4 id="apt">From the project's apt repository</h4>
<p>Add the repository once, and apt installs Two Fires with what it needs, and brings each later release with the rest of your system's updates (<code>sudo apt update &amp;&amp; sudo apt upgrade</code>).
The repository is signed with the key whose fingerprint is <code>${escape(fingerprint)}</code>: the first command fetches it, and apt trusts it for this repository alone.
A pin lets the repository give Two Fires and no other package.</p>
${blocks}
<p>To remove it: <code>sudo apt remove twofires</code>, then <code>sudo rm /etc/apt/keyrings/twofires-archive-keyring.pgp /etc/apt/sources.list.d/twofires.sources /etc/apt/preferences.d/twofires.pref</code>.</p>`;
}

const signed = fingerprint
  ? `<p>The checksums are signed with the key whose fingerprint is <code>${escape(fingerprint)}</code>.
With that key in your keyring, check the signature, then the files:</p>
<pre><code>gpg --verify SHA256SUMS.asc SHA256SUMS
sha256sum --ignore-missing -c SHA256SUMS</code></pre>
<p>The signature: <a href="SHA256SUMS.asc">SHA256SUMS.asc</a>.</p>`
  : `<p>This release is not signed.</p>`;

const style = `
body { margin: 0; font: 1rem/1.5 system-ui, sans-serif; color: #1a1a1a; background: #fff; }
main { max-width: 50rem; margin: 0 auto; padding: 1rem; overflow-wrap: anywhere; }
h1 { font-size: 1.8rem; margin: 0.5rem 0; }
h2 { font-size: 1.4rem; margin: 2rem 0 0.5rem; border-bottom: 1px solid #ccc; }
h3 { font-size: 1.1rem; margin: 1.5rem 0 0.5rem; }
a { color: #0645ad; }
img { display: block; max-width: 100%; height: auto; margin: 1rem 0; }
.play { font-size: 1.2rem; font-weight: bold; }
ul.files { list-style: none; padding: 0; }
ul.files > li { margin: 0.75rem 0; padding: 0.5rem 0.75rem; border: 1px solid #ddd; border-radius: 4px; }
ul.files a { font-weight: bold; }
ul.files span { display: block; }
dl { display: grid; grid-template-columns: auto 1fr; gap: 0 0.75rem; margin: 0.25rem 0 0; }
dt { color: #444; }
dd { margin: 0; }
code { font-family: ui-monospace, monospace; }
pre { background: #f3f3f3; padding: 0.5rem 0.75rem; white-space: pre-wrap; }
`;
const styleHash = crypto.createHash('sha256').update(style, 'utf8').digest('base64');
// The folder's own address may be fetched, though no script of the page
// runs to fetch it: Lighthouse reads the host's robots.txt through the page.
const policy = `default-src 'none'; style-src 'sha256-${styleHash}'; img-src 'self'; ` +
  "connect-src 'self'; base-uri 'none'; form-action 'none'";

const upstream = need(`twofires-${version}.tar.gz`);
const page = `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="${policy}">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Two Fires ${escape(version)}: download for Debian, Windows or a browser</title>
<meta name="description" content="Two Fires ${escape(version)}: two fires that chase each other over a field of cells. Packages for Debian ${escape(numbers.join(' and '))} on PCs and ARM machines, Windows 64-bit, and a web page.">
<link rel="icon" type="image/png" href="icon.png">
<style>${style}</style>
</head>
<body>
<main>
<h1>Two Fires ${escape(version)}</h1>
<p>Two Fires is a small real-time demonstration: two fires spread over a field of 100 × 100 cells, each burning the fuel that the other leaves behind, so that they chase each other; holding Enter starts a new run, and Esc ends it.</p>
<p class="play"><a href="play/">Play Two Fires in your browser</a></p>
<img src="screenshot.png" width="800" height="600" alt="The Two Fires window: orange rectangles of one fire and light-blue discs of the other on black">

<h2 id="download">Download</h2>

<h3 id="debian">Debian ${escape(debianNumbers)}, on a PC or an ARM machine (Raspberry Pi included)</h3>
<p><code>cat /etc/debian_version</code> tells your Debian: ${escape(debianVersions)}. <code>dpkg --print-architecture</code> tells your machine's architecture: ${escape(onMachines)}.</p>
${aptSection}
<h4 id="packages">The packages</h4>
<p>Take the package for your Debian and your machine's architecture:</p>
${list(debs)}
<p>Install it from the folder where you saved it, with what it needs from Debian, and start it from the desktop's menu (Two Fires, among the games) or in a terminal:</p>
<pre><code>sudo apt install ./twofires-${escape(version)}-debian${first.number}-${escape(first.packaged[0])}.deb
twofires</code></pre>
<p>The command is in <code>/usr/games</code>. <code>sudo apt remove twofires</code> removes it. A package installed this way is not upgraded: a later release is downloaded again${options['apt-url'] ? ', or comes from the repository once it is added' : ''}.</p>

<h3 id="windows">Windows 7 or later, 64-bit</h3>
${list([entry(need(`twofires-${version}-win64-setup.exe`), 'The installer: it installs Two Fires for you alone, in the Start menu, without asking for an administrator, and it is removed in Settings, Apps.'),
        entry(need(`twofires-${version}-win64.zip`), 'The zip: extract it anywhere and start twofires.exe; nothing is installed.')])}
${options.authenticode
  ? `<p>The program, its installer and its uninstaller are signed with Authenticode by ${escape(options.authenticode)}: Windows names that publisher when it asks whether to run them.</p>`
  : `<p>Windows may warn that the publisher is unknown: the files are not signed for Windows. Check the file's SHA-256 (below) and choose More info, Run anyway.</p>`}

<h3 id="web">Any other system: the web page</h3>
${list([entry(need(`twofires-${version}.html`), 'The page, one file: open it in a browser, from disk or any web server. It needs no connection.')])}
<p>On a phone or a tablet, open the hosted copy (<a href="play/">play Two Fires in your browser</a>): touching the picture is Enter. It can be installed to the home screen, and it works without a connection once opened. To host it yourself, put these files in one folder of any static web server, as they are:</p>
${list(hosted.map((f) => entry(f)))}

<h3 id="source">Source</h3>
${list([entry(upstream, 'The upstream tarball: the source, built with CMake.'),
        entry(need(dsc[0]), 'The Debian source package, with the next two files.'),
        entry(need(debianPart[0])),
        entry(need(`twofires_${version}.orig.tar.gz`), 'The same bytes as the upstream tarball, under Debian\u2019s name.')])}
<p>Build a package from it on Debian: <code>dpkg-source -x ${escape(dsc[0])}</code>, then <code>dpkg-buildpackage</code> in the folder that it makes.</p>

<h2 id="check">Check the files</h2>
<p><a href="SHA256SUMS">SHA256SUMS</a> holds the SHA-256 of every file of the release. Download it beside the files and check those that you downloaded:</p>
<pre><code>sha256sum --ignore-missing -c SHA256SUMS</code></pre>
<p>On Windows, in PowerShell: <code>Get-FileHash FILE</code>, which gives the SHA-256 to compare with the file's, above.</p>
${signed}

<h2 id="licence">Licence</h2>
<p>Two Fires is free software under the MIT licence (Debian's name for it: Expat). The Windows zip, the installer and the web page carry the Allegro library, linked into them, and its licence, the giftware licence, beside it.</p>
</main>
</body>
</html>
`;
fs.writeFileSync(path.join(folder, 'index.html'), page);

'use strict';
// A static host for the web tests, on 127.0.0.1: it serves the files of a
// folder, which the test can change for another (a new build going up), as
// a static host does, with its caching headers (a page kept for 10 minutes
// in the browser's HTTP cache); and it can be stopped and started again on
// the same port (the connection gone, and back).
const fs = require('fs');
const http = require('http');
const path = require('path');

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
                '.webmanifest': 'application/manifest+json', '.png': 'image/png' };

class Host {
  constructor(root) {
    this.root = root;
    this.requests = [];
    this.server = null;
    this.port = 0;
  }

  get url() { return `http://127.0.0.1:${this.port}/`; }

  async start() {
    this.server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, this.url).pathname).replace(/\/$/, '/index.html');
      this.requests.push(name);
      const file = path.join(this.root, path.normalize(name));
      if (!file.startsWith(this.root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
                                'Cache-Control': 'max-age=600' });
      response.end(fs.readFileSync(file));
    });
    await new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.port, '127.0.0.1', resolve);
    });
    this.port = this.server.address().port;
  }

  async stop() {
    if (!this.server) return;
    const server = this.server;
    this.server = null;
    server.closeAllConnections();
    await new Promise((resolve) => server.close(resolve));
  }
}

module.exports = { Host };

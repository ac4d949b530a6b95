'use strict';
// Lighthouse's audits of the hosted copy, served from 127.0.0.1 by a host
// of the tests' own, in Debian's Chromium, as a phone (Lighthouse's mobile
// settings: a mid-range phone on a slow 4G connection) or as a desktop.
const { Host } = require('./host');
const { CHROMIUM_ARGS, limited } = require('./engines');

const LIMIT = 120000;  // ms for one audit

// The report (Lighthouse's "lhr") of `site` audited as `formFactor`
// ('mobile' or 'desktop'), in the categories given.
async function audit(site, formFactor, categories) {
  const { default: lighthouse } = await import('lighthouse');
  const { launch } = await import('chrome-launcher');
  const config = formFactor === 'desktop'
    ? (await import('lighthouse/core/config/desktop-config.js')).default : undefined;
  const host = new Host(site);
  await host.start();
  try {
    const chrome = await limited(launch({ chromePath: '/usr/bin/chromium',
                                          chromeFlags: ['--headless=new', ...CHROMIUM_ARGS] }),
                                 'starting Chromium for Lighthouse', 60000);
    try {
      const result = await limited(lighthouse(host.url, { port: chrome.port, output: 'json',
                                                         logLevel: 'error',
                                                         onlyCategories: categories }, config),
                                   `Lighthouse's audit as ${formFactor}`, LIMIT);
      return result.lhr;
    } finally {
      await chrome.kill();
    }
  } finally {
    await host.stop();
  }
}

// The audits of a category that the report scores and that are not passed.
function failed(lhr, category) {
  return lhr.categories[category].auditRefs.map((ref) => lhr.audits[ref.id])
    .filter((a) => a.score !== null && a.score < 1 &&
            !['informative', 'notApplicable', 'manual'].includes(a.scoreDisplayMode));
}

module.exports = { audit, failed };

'use strict';
// Lighthouse's audits of the hosted copy, on a phone and on a desktop:
// accessibility, best practices and SEO score 100, and none of their
// audits fails. Performance is the benchmark's to measure: a score of
// timings would tell a busy machine from a quiet one.
const assert = require('assert/strict');
const { test } = require('node:test');
const { audit, failed } = require('./audit');

const SITE = process.env.TWOFIRES_WEB_SITE;
const CATEGORIES = ['accessibility', 'best-practices', 'seo'];

for (const formFactor of ['mobile', 'desktop']) {
  test(`Lighthouse as ${formFactor === 'mobile' ? 'a phone' : 'a desktop'}: accessibility, ` +
       'best practices and SEO at 100, no audit of theirs failed', async () => {
    const lhr = await audit(SITE, formFactor, CATEGORIES);
    const scores = CATEGORIES.map((c) => `${c} ${Math.round(lhr.categories[c].score * 100)}`);
    console.log(`figure: Lighthouse ${lhr.lighthouseVersion}, ${formFactor}: ${scores.join(', ')}`);
    assert.deepEqual(lhr.runWarnings, [], 'Lighthouse warned of its run');
    for (const category of CATEGORIES) {
      assert.deepEqual(failed(lhr, category).map((a) => `${a.id}: ${a.title} ${a.explanation || ''}`),
                       [], `failed audits in ${category}`);
      assert.equal(lhr.categories[category].score, 1, category);
    }
  });
}

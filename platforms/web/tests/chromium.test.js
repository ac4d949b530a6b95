'use strict';
require('./suite').suite('chromium');

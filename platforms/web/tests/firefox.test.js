'use strict';
require('./suite').suite('firefox');

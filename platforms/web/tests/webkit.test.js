'use strict';
require('./suite').suite('webkit');

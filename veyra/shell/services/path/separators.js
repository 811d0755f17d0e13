// The path service's page script: the platform's path separators, which the page API's `sep` and
// `delimiter` read from the bridge without a command. Native code appends the call that hands them over.
(function (separators) {
  'use strict';
  const plugins = window.__VEYRA_INTERNALS__.plugins;
  if (Object.prototype.hasOwnProperty.call(plugins, 'path')) return;
  Object.defineProperty(plugins, 'path', {
    value: Object.freeze({ sep: separators.sep, delimiter: separators.delimiter }),
    enumerable: true,
    writable: false,
    configurable: false,
  });
})

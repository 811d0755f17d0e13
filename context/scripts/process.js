// Page API of the process service: window.__VEYRA__.process. Added only under the core page API.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_PROCESS__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);

    return {
      exit: async (code = 0) => invoke('plugin:process|exit', { code }),
      relaunch: async () => invoke('plugin:process|restart'),
    };
  })();
  Object.defineProperty(window.__VEYRA__, 'process', { value: __VEYRA_PLUGIN_PROCESS__ });
}

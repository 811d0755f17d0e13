// Page API of the opener service: window.__VEYRA__.opener. Added only under the core page API.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_OPENER__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);

    return {
      // `openWith` names the application; without it the system's default opens the target.
      openUrl: async (url, openWith) => invoke('plugin:opener|open_url', { url, with: openWith }),
      openPath: async (path, openWith) => invoke('plugin:opener|open_path', { path, with: openWith }),
      revealItemInDir: async (paths) =>
        invoke('plugin:opener|reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] }),
    };
  })();
  Object.defineProperty(window.__VEYRA__, 'opener', { value: __VEYRA_PLUGIN_OPENER__ });
}

// Page API of the global-shortcut service: window.__VEYRA__.globalShortcut. Added only under the core
// page API.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_GLOBAL_SHORTCUT__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);
    const { Channel } = window.__VEYRA__.core;

    // The service takes a list: a single shortcut goes as a list of one.
    const shortcutList = (shortcuts) => (Array.isArray(shortcuts) ? shortcuts : [shortcuts]);

    return {
      isRegistered: async (shortcut) => invoke('plugin:global-shortcut|is_registered', { shortcut }),
      // Each press reaches the handler as one channel message.
      register: async (shortcuts, handler) =>
        invoke('plugin:global-shortcut|register', {
          shortcuts: shortcutList(shortcuts),
          handler: new Channel(handler),
        }),
      unregister: async (shortcuts) =>
        invoke('plugin:global-shortcut|unregister', { shortcuts: shortcutList(shortcuts) }),
      unregisterAll: async () => invoke('plugin:global-shortcut|unregister_all', {}),
    };
  })();
  Object.defineProperty(window.__VEYRA__, 'globalShortcut', { value: __VEYRA_PLUGIN_GLOBAL_SHORTCUT__ });
}

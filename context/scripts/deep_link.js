// Page API of the deep-link service: window.__VEYRA__.deepLink. Added only under the core page API.
if ('__VEYRA__' in window) {
  var __VEYRA_PLUGIN_DEEP_LINK__ = (() => {
    'use strict';

    const invoke = (cmd, args) => window.__VEYRA_INTERNALS__.invoke(cmd, args);
    const { listen } = window.__VEYRA__.event;

    return {
      getCurrent: async () => invoke('plugin:deep-link|get_current'),
      isRegistered: async (protocol) => invoke('plugin:deep-link|is_registered', { protocol }),
      register: async (protocol) => invoke('plugin:deep-link|register', { protocol }),
      unregister: async (protocol) => invoke('plugin:deep-link|unregister', { protocol }),
      // The handler gets the list of opened addresses; resolves to the function that stops listening.
      onOpenUrl: async (handler) => listen('deep-link://new-url', (event) => handler(event.payload)),
    };
  })();
  Object.defineProperty(window.__VEYRA__, 'deepLink', { value: __VEYRA_PLUGIN_DEEP_LINK__ });
}

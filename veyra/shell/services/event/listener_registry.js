// The page side of the event service: which handler callback each of the page's listeners uses, so that
// a listener that stops gives its callback up. Native code registers a listener here as it answers
// "plugin:event|listen", before the page learns the event id; the page API's stop function calls
// unregisterListener before it sends "plugin:event|unlisten".
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VEYRA_EVENT_PLUGIN_INTERNALS__')) return;

  const handlers = new Map();
  const key = (event, eventId) => `${eventId}\u0000${event}`;

  Object.defineProperty(window, '__VEYRA_EVENT_PLUGIN_INTERNALS__', {
    value: Object.freeze({
      registerListener(event, eventId, handlerId) {
        handlers.set(key(event, eventId), handlerId);
      },
      unregisterListener(event, eventId) {
        const handlerId = handlers.get(key(event, eventId));
        if (handlerId === undefined) return;
        handlers.delete(key(event, eventId));
        // Read at each call: the page API's mocks may have replaced the bridge's members.
        window.__VEYRA_INTERNALS__.unregisterCallback(handlerId);
      },
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();

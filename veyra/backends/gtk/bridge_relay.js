// The relay of the bridge, run in the backend's isolated script world of the top-level document at
// document start. The native message handler is registered in this world only, and no frame and no
// page script can run code here, so every message that reaches native code has passed through
// page_bridge.js of the top-level document. (A frame of the same origin can reach the top-level
// document, and with it its bridge, anyway; frames of other origins cannot.)
(function () {
  'use strict';
  const handler = window.webkit.messageHandlers.veyra;
  document.addEventListener('veyra:bridge-send', (event) => {
    if (typeof event.detail !== 'string') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    handler.postMessage(event.detail);
  }, true);
  document.dispatchEvent(new CustomEvent('veyra:bridge-ready'));
})();

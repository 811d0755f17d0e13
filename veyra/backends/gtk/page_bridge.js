// The page side of the bridge, run in the page's own script world of the top-level document at
// document start, before any page script. The backend appends the call that hands it the labels of
// the window and web view it belongs to.
//
// Messages leave through a relay that lives in an isolated script world of the same document (see
// bridge_relay.js): only that world can reach the native message handler, so frames and page scripts
// cannot post messages that would be taken for the top-level document's.
(function (metadata) {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VEYRA_INTERNALS__')) return;

  const IPC_KEY = '__VEYRA_TO_IPC_KEY__';
  const SEND_EVENT = 'veyra:bridge-send';
  const READY_EVENT = 'veyra:bridge-ready';
  // Kept before any page script can replace them.
  const stringify = JSON.stringify;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const CustomEventType = CustomEvent;
  const fromCharCode = String.fromCharCode;
  const btoaFn = window.btoa.bind(window);
  const getRandomValues = crypto.getRandomValues.bind(crypto);

  const callbacks = new Map();

  function transformCallback(callback, once = false) {
    const slot = new Uint32Array(1);
    let id;
    do {
      getRandomValues(slot);
      id = slot[0];
    } while (id === 0 || callbacks.has(id));
    callbacks.set(id, { callback, once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  // Native code calls this by id; an id that is gone (answered, unregistered, or from a document that
  // has since been replaced) is ignored.
  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (entry === undefined) return;
    if (entry.once) callbacks.delete(id);
    if (typeof entry.callback === 'function') entry.callback(value);
  }

  function base64(bytes) {
    let text = '';
    const chunk = 0x8000;
    for (let i = 0; i < bytes.length; i += chunk) text += fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    return btoaFn(text);
  }

  // Objects that know their command-argument form (channels, sizes, images) give it themselves.
  function ipcForm(_key, value) {
    if (value !== null && typeof value === 'object' && typeof value[IPC_KEY] === 'function') return value[IPC_KEY]();
    return value;
  }

  function encodePayload(args) {
    if (args instanceof ArrayBuffer) return { bytes: base64(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) return { bytes: base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    return { json: args };
  }

  // Messages that the relay has not taken yet, in order: it may start after this script.
  const waiting = [];
  function deliver(message) {
    // The relay cancels the event when it has taken the message.
    return !dispatch.call(document, new CustomEventType(SEND_EVENT, { detail: message, cancelable: true }));
  }
  function send(message) {
    if (waiting.length === 0 && deliver(message)) return;
    waiting.push(message);
  }
  addListener.call(document, READY_EVENT, () => {
    while (waiting.length > 0 && deliver(waiting[0])) waiting.shift();
  });

  // `options` is taken for the page API's sake; nothing in it reaches native code yet.
  function invoke(cmd, args = {}, options = undefined) {
    return new Promise((resolve, reject) => {
      const ok = transformCallback((value) => {
        unregisterCallback(fail);
        resolve(value);
      }, true);
      const fail = transformCallback((error) => {
        unregisterCallback(ok);
        reject(error);
      }, true);
      let message;
      try {
        message = stringify({ cmd, callback: ok, error: fail, payload: encodePayload(args) }, ipcForm);
      } catch (error) {
        unregisterCallback(ok);
        unregisterCallback(fail);
        reject(error);
        return;
      }
      send(message);
    });
  }

  function convertFileSrc(path, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  }

  Object.defineProperty(window, '__VEYRA_INTERNALS__', {
    value: {
      invoke,
      transformCallback,
      unregisterCallback,
      runCallback,
      convertFileSrc,
      metadata: {
        currentWindow: { label: metadata.window },
        currentWebview: { label: metadata.webview },
      },
      plugins: {},
    },
    writable: false,
    enumerable: false,
    configurable: false,
  });
  window.isVeyra = true;
})

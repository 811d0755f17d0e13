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
  const ANSWER_EVENT = 'veyra:bridge-answer';
  // Kept before any page script can replace them.
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const atobFn = window.atob.bind(window);
  const report = window.reportError.bind(window);
  const dispatch = EventTarget.prototype.dispatchEvent;
  const addListener = EventTarget.prototype.addEventListener;
  const CustomEventType = CustomEvent;
  const fromCharCode = String.fromCharCode;
  const btoaFn = window.btoa.bind(window);
  const getRandomValues = crypto.getRandomValues.bind(crypto);

  const callbacks = new Map();
  const idSlot = new Uint32Array(1);  // one for every id drawn: a call draws two

  function transformCallback(callback, once = false) {
    let id;
    do {
      getRandomValues(idSlot);
      id = idSlot[0];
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

  // Everything native code sends this document (answers, events, channel messages) is numbered, and
  // runs here in that order: answers come as the replies to the messages, the rest as scripts, and one
  // can overtake the other. The document's own number, sent with every call, tells its deliveries from
  // those meant for the document before it in this web view.
  const documentNumber = (() => {
    const slot = new Uint32Array(1);
    do getRandomValues(slot);
    while (slot[0] === 0);
    return slot[0];
  })();
  let nextDelivery = 0;
  const early = new Map();  // what deliveries that came before their turn run then, by number
  // Runs `run` in the turn of delivery `number`: now, or once the deliveries before it have run. False
  // for a delivery of another document, or one whose turn has passed (it runs nowhere).
  function deliver(document, number, run) {
    if (document !== documentNumber || number < nextDelivery) return false;
    if (number > nextDelivery) {
      early.set(number, run);
      return true;
    }
    run();
    for (let held; (held = early.get(++nextDelivery)) !== undefined; ) {
      early.delete(nextDelivery);
      held();
    }
    return true;
  }
  function runDelivery(id, value) {
    try {
      // Through the member, as native code called it before deliveries were numbered.
      internals.runCallback(id, value);
    } catch (error) {
      report(error);
    }
  }
  function receive(document, number, id, value) {
    deliver(document, number, () => runDelivery(id, value));
  }
  // From the relay: [number, callback, value], or [number, callback, base64, 1] for bytes; the number
  // is null for an answer that no number orders.
  addListener.call(document, ANSWER_EVENT, (event) => {
    if (typeof event.detail !== 'string') return;
    const [number, id, value, bytes] = parse(event.detail);
    const answer = bytes === 1 ? Uint8Array.from(atobFn(value), (c) => c.charCodeAt(0)).buffer : value;
    if (number === null) runDelivery(id, answer);
    else receive(documentNumber, number, id, answer);
  });

  // As receive, for native code that waits for the callback to finish (a close request that the page
  // may hold back): the callback runs in the delivery's turn, and the promise fulfils with true once
  // what it returned has fulfilled, with false when the document has no such callback, and is
  // rejected when the callback fails.
  async function settle(entry, value) {
    await entry.callback(value);
    return true;
  }
  function awaitCallback(document, number, id, value) {
    return new Promise((resolve) => {
      const taken = deliver(document, number, () => {
        const entry = callbacks.get(id);
        if (entry === undefined || typeof entry.callback !== 'function') {
          resolve(false);
          return;
        }
        if (entry.once) callbacks.delete(id);
        resolve(settle(entry, value));
      });
      if (!taken) resolve(false);
    });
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
  function handOver(message) {
    // The relay cancels the event when it has taken the message.
    return !dispatch.call(document, new CustomEventType(SEND_EVENT, { detail: message, cancelable: true }));
  }
  function send(message) {
    if (waiting.length === 0 && handOver(message)) return;
    waiting.push(message);
  }
  addListener.call(document, READY_EVENT, () => {
    while (waiting.length > 0 && handOver(waiting[0])) waiting.shift();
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
        message = stringify(
          { cmd, callback: ok, error: fail, document: documentNumber, payload: encodePayload(args) }, ipcForm);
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

  const internals = {
    invoke,
    transformCallback,
    unregisterCallback,
    runCallback,
    awaitCallback,
    receive,
    convertFileSrc,
    metadata: {
      currentWindow: { label: metadata.window },
      currentWebview: { label: metadata.webview },
    },
    plugins: {},
  };
  Object.defineProperty(window, '__VEYRA_INTERNALS__', {
    value: internals,
    writable: false,
    enumerable: false,
    configurable: false,
  });
  window.isVeyra = true;
})

'use strict';
// Runs the page scripts in a fresh vm context whose `window` carries a recording fake of the shell's
// bridge, window.__VEYRA_INTERNALS__: every command is recorded and answered by the test's `answer`.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SCRIPTS_DIR = path.join(__dirname, '..', '..', 'context', 'scripts');

// The page-script table, in the order the client embeds it.
const PAGE_SCRIPTS = [
  'core',
  'deep_link',
  'dialog',
  'global_shortcut',
  'notification',
  'opener',
  'process',
  'shell',
  'updater',
];

const sources = new Map();
function source(name) {
  if (!sources.has(name)) sources.set(name, fs.readFileSync(path.join(SCRIPTS_DIR, `${name}.js`), 'utf8'));
  return sources.get(name);
}

// Options:
//   answer(cmd, args): the command's answer (a value, a promise, or a throw that rejects it); null by default
//   scripts: which scripts to run, in table order by default
//   globals: extra globals of the page (Notification, Headers, ...)
//   eventInternals: false to leave window.__VEYRA_EVENT_PLUGIN_INTERNALS__ to the core script
function loadPage({ answer = () => null, scripts = PAGE_SCRIPTS, globals = {}, eventInternals = true } = {}) {
  const calls = [];
  // Everything the scripts ask of the bridge, in order, as short texts.
  const trace = [];
  const callbacks = new Map();
  let nextCallbackId = 1;

  const internals = {
    invoke(cmd, args, options) {
      calls.push({ cmd, args, options });
      trace.push(`invoke ${cmd}`);
      try {
        return Promise.resolve(answer(cmd, args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    transformCallback(callback, once = false) {
      const id = nextCallbackId++;
      callbacks.set(id, { callback, once });
      return id;
    },
    unregisterCallback(id) {
      trace.push(`unregisterCallback ${id}`);
      callbacks.delete(id);
    },
    convertFileSrc(filePath, protocol = 'asset') {
      return `bridge:${protocol}:${filePath}`;
    },
    metadata: { currentWindow: { label: 'main' }, currentWebview: { windowLabel: 'main', label: 'main' } },
    plugins: { path: { sep: '/', delimiter: ':' } },
  };

  const page = { __VEYRA_INTERNALS__: internals, ...globals };
  if (eventInternals) {
    page.__VEYRA_EVENT_PLUGIN_INTERNALS__ = {
      unregisterListener(event, eventId) {
        trace.push(`unregisterListener ${event} ${eventId}`);
      },
    };
  }
  const context = vm.createContext(page);
  vm.runInContext('globalThis.window = globalThis;', context);
  for (const name of scripts) vm.runInContext(source(name), context, { filename: `${name}.js` });

  return {
    window: context,
    api: context.__VEYRA__,
    internals,
    calls,
    trace,
    callbacks,
    // Runs page code, in the page's own (sloppy) mode.
    run: (code) => vm.runInContext(code, context),
    // The commands sent so far as {cmd, args}, args as native code receives them (see `wire`).
    sent: () => calls.map(({ cmd, args }) => ({ cmd, args: wire(args) })),
    // Native code delivering to a callback id: the registered function called with one argument.
    deliver(id, value) {
      const registered = callbacks.get(id);
      if (!registered) throw new Error(`no callback ${id}`);
      if (registered.once) callbacks.delete(id);
      return registered.callback(value);
    },
  };
}

// A value as native code receives it: objects turn themselves into arguments through their
// "__VEYRA_TO_IPC_KEY__" method or toJSON, byte arrays become lists. Unlike JSON it keeps keys whose
// value is undefined, so tests see the exact set of keys, and it yields plain objects of this realm.
function wire(value) {
  if (value === null || typeof value !== 'object') return value;
  if (typeof value.__VEYRA_TO_IPC_KEY__ === 'function') return wire(value.__VEYRA_TO_IPC_KEY__());
  if (typeof value.toJSON === 'function') return wire(value.toJSON());
  if (ArrayBuffer.isView(value)) return Array.from(value);
  if (Array.isArray(value)) return Array.from(value, wire);
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, wire(item)]));
}

// One subtest per row [name, call(api, page), cmd, args]: in a fresh page the call sends exactly that one
// command with exactly that argument object (undefined: no argument object at all).
async function commandTable(t, rows, pageOptions) {
  for (const [name, call, cmd, args] of rows) {
    await t.test(name, async () => {
      const page = loadPage(pageOptions);
      await call(page.api, page);
      assert.deepEqual(page.sent(), [{ cmd, args }]);
    });
  }
}

// Page globals that node has only from version 19 (Debian 12's node is 18): the DOM's CustomEvent and
// the Web Crypto object.
const crypto = globalThis.crypto ?? require('node:crypto').webcrypto;
const CustomEvent =
  globalThis.CustomEvent ??
  class CustomEvent extends Event {
    #detail;
    constructor(type, init = {}) {
      super(type, init);
      this.#detail = init.detail ?? null;
    }
    get detail() {
      return this.#detail;
    }
  };

// Lets pending promise callbacks run.
const settle = () => new Promise((resolve) => setImmediate(resolve));

module.exports = { loadPage, wire, settle, commandTable, CustomEvent, crypto, PAGE_SCRIPTS };

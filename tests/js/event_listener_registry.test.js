'use strict';
// The event service's own page script (veyra/shell/services/event/listener_registry.js) under the core page
// API: a stopped listener gives its handler's callback up. The fake bridge answers "plugin:event|listen"
// as native code does, registering the listener in the page before the answer.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const ROOT = path.join(__dirname, '..', '..');
const read = (file) => fs.readFileSync(path.join(ROOT, file), 'utf8');

function loadPage() {
  const callbacks = new Map();
  const sent = [];
  let nextCallback = 1;
  let nextEventId = 40;
  const page = {};
  page.__VEYRA_INTERNALS__ = {
    transformCallback(callback) {
      callbacks.set(nextCallback, callback);
      return nextCallback++;
    },
    unregisterCallback: (id) => callbacks.delete(id),
    async invoke(cmd, args) {
      sent.push({ cmd, args });
      if (cmd !== 'plugin:event|listen') return null;
      const eventId = nextEventId++;
      page.__VEYRA_EVENT_PLUGIN_INTERNALS__.registerListener(args.event, eventId, args.handler);
      return eventId;
    },
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
    plugins: { path: { sep: '/', delimiter: ':' } },
  };
  const context = vm.createContext(page);
  vm.runInContext('globalThis.window = globalThis;', context);
  // In the order the shell injects them: the services' page scripts before the global page API.
  vm.runInContext(read('veyra/shell/services/event/listener_registry.js'), context);
  vm.runInContext(read('context/scripts/core.js'), context);
  return { api: context.__VEYRA__, window: context, callbacks, sent };
}

test('stopping a listener frees its handler and tells native code', async () => {
  const page = loadPage();
  const stopA = await page.api.event.listen('app:deep-link-received', () => {});
  await page.api.event.listen('app:deep-link-received', () => {});
  assert.deepEqual([...page.callbacks.keys()], [1, 2]);

  await stopA();
  assert.deepEqual([...page.callbacks.keys()], [2]);
  assert.deepEqual(JSON.parse(JSON.stringify(page.sent.at(-1))), { cmd: 'plugin:event|unlisten', args: { event: 'app:deep-link-received', eventId: 40 } });
  // A second stop finds nothing left to free.
  await stopA();
  assert.deepEqual([...page.callbacks.keys()], [2]);
});

test('once frees its handler at the first delivery, before the handler runs', async () => {
  const page = loadPage();
  const heard = [];
  await page.api.event.once('veyra://focus', (event) => heard.push([event.payload, page.callbacks.size]));
  page.callbacks.get(1)({ event: 'veyra://focus', id: 40, payload: 'first' });
  assert.deepEqual(heard, [['first', 0]]);
});

'use strict';
// The shape of window.__VEYRA__: the core object's frozen members, the service members that cannot be
// replaced, and service scripts that stay out of a page without the core object.

const test = require('node:test');
const assert = require('node:assert/strict');
const { loadPage, PAGE_SCRIPTS } = require('./fake_bridge');

const CORE_MEMBERS = ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray', 'webview', 'webviewWindow', 'window'];
const SERVICE_MEMBERS = ['deepLink', 'dialog', 'globalShortcut', 'notification', 'opener', 'process', 'shell', 'updater'];

test('a page gets the twelve core members and the eight service members', () => {
  const { api, window } = loadPage();
  assert.equal(window.__VEYRA__, window.__VEYRA_IIFE__);
  assert.deepEqual(Object.keys(api).sort(), [...CORE_MEMBERS].sort());
  assert.deepEqual(Object.getOwnPropertyNames(api).sort(), [...CORE_MEMBERS, ...SERVICE_MEMBERS].sort());
});

test('core members are plain properties holding frozen objects', () => {
  const { api } = loadPage();
  for (const name of CORE_MEMBERS) {
    const descriptor = Object.getOwnPropertyDescriptor(api, name);
    assert.ok(descriptor.writable && descriptor.enumerable && descriptor.configurable, name);
    assert.ok(Object.isFrozen(api[name]), `${name} is frozen`);
  }
  const listen = api.event.listen;
  assert.throws(() => {
    'use strict';
    api.event.listen = () => {};
  }, TypeError);
  assert.equal(api.event.listen, listen);
});

test('service members are read-only, not enumerable and not configurable', () => {
  const { api, run } = loadPage();
  for (const name of SERVICE_MEMBERS) {
    const descriptor = Object.getOwnPropertyDescriptor(api, name);
    assert.deepEqual(
      { writable: descriptor.writable, enumerable: descriptor.enumerable, configurable: descriptor.configurable },
      { writable: false, enumerable: false, configurable: false },
      name,
    );
  }
  const dialog = api.dialog;
  run('window.__VEYRA__.dialog = {}; delete window.__VEYRA__.dialog;');
  assert.equal(api.dialog, dialog);
});

test('the service scripts define nothing without window.__VEYRA__', () => {
  const bare = loadPage({ scripts: [] });
  const before = Object.getOwnPropertyNames(bare.window);
  const { window, calls } = loadPage({ scripts: PAGE_SCRIPTS.slice(1) });
  assert.equal('__VEYRA__' in window, false);
  // The page variables are declared, but hold nothing.
  const added = Object.getOwnPropertyNames(window).filter((name) => !before.includes(name));
  assert.ok(added.every((name) => name.startsWith('__VEYRA_PLUGIN_') && window[name] === undefined), added.join());
  assert.deepEqual(calls, []);
});

test('the core script keeps the event internals of the shell and stands in only where they are missing', async () => {
  const injected = loadPage();
  const internals = injected.window.__VEYRA_EVENT_PLUGIN_INTERNALS__;
  assert.equal(typeof internals.unregisterListener, 'function');
  assert.ok(injected.trace.length === 0);

  // The stand-in frees the handler's callback when the listener stops.
  const page = loadPage({ eventInternals: false, answer: (cmd) => (cmd === 'plugin:event|listen' ? 7 : null) });
  const stop = await page.api.event.listen('app:deep-link-received', () => {});
  const [handlerId] = page.callbacks.keys();
  await stop();
  assert.equal(page.callbacks.has(handlerId), false);
  assert.deepEqual(page.trace, ['invoke plugin:event|listen', `unregisterCallback ${handlerId}`, 'invoke plugin:event|unlisten']);
});
